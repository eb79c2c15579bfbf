// Where a chunk's items are cut into blocks: each block pays for two code
// tables, so a cut is made only where the symbol statistics change enough
// that separate codes save more than the extra tables cost.
#pragma once

#include <cstddef>
#include <vector>

#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

// Returns the ends of the blocks (item indices, rising, the last one
// `count`). Cuts fall on multiples of `granularity` items. `refine` spends
// more time moving the cuts once all are known.
std::vector<size_t> splitBlocks(const LzItem* items, size_t count, size_t granularity,
                                bool refine = false);

}  // namespace sfx::pack
