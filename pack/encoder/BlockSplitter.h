// Where a chunk's items are cut into blocks: each block pays for two code
// tables, so a cut is made only where the symbol statistics change enough
// that separate codes save more than the extra tables cost.
#pragma once

#include <cstddef>
#include <vector>

#include "pack/encoder/BlockWriter.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

// Returns the ends of the blocks (item indices, rising, the last one
// `count`). Cuts fall on multiples of `granularity` items. `refine` spends
// more time moving the cuts once all are known; without `confirm`, cuts
// are made on the estimate alone, never building a code.
// When `counts` is given, it receives each block's symbol counts (which the
// splitter has at hand anyway).
std::vector<size_t> splitBlocks(const LzItem* items, size_t count, size_t granularity,
                                bool refine = false, bool confirm = true,
                                std::vector<SymbolCounts>* counts = nullptr);

}  // namespace sfx::pack
