// Where a chunk's items are cut into blocks: each block pays for two code
// tables, so a cut is made only where the symbol statistics change enough
// that separate codes save more than the extra tables cost.
#pragma once

#include <cstddef>
#include <vector>

#include "pack/encoder/BlockWriter.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

// The symbol counts of a run of items, a unit of `granularity` items at a
// time (the last unit may be shorter), for a parser that counts as it
// goes and so spares the splitter a pass over the items.
struct UnitCounts {
  static constexpr int kSymbols = kMainSymbols + kLengthSymbols;
  size_t granularity = 0;
  std::vector<uint32_t> dense;  // kSymbols a unit: main, then length symbols

  // Zeroed room for the counts of up to `maxItems` items.
  void prepare(size_t maxItems) {
    const size_t units = maxItems / granularity + 1;
    dense.assign(units * kSymbols, 0);
  }
};

// Returns the ends of the blocks (item indices, rising, the last one
// `count`). Cuts fall on multiples of `granularity` items. `refine` spends
// more time moving the cuts once all are known; without `confirm`, cuts
// are made on the estimate alone, never building a code.
// When `counts` is given, it receives each block's symbol counts (which the
// splitter has at hand anyway). `unitCounts`, when given, are the items'
// counts unit by unit with this granularity.
std::vector<size_t> splitBlocks(const LzItem* items, size_t count, size_t granularity,
                                bool refine = false, bool confirm = true,
                                std::vector<SymbolCounts>* counts = nullptr,
                                const UnitCounts* unitCounts = nullptr);

}  // namespace sfx::pack
