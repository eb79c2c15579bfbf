// Where a parser puts its items: it stores them and counts their symbols
// unit by unit for the block splitter, in the parser's own loop, where the
// kind of each item is already known; the splitter then reads no item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/encoder/BlockSplitter.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

// `items` must have room for every item to come, and `counts` must be
// prepared for as many. Copyable, so that a hot loop can keep it in locals
// and hand it back.
class ItemSink {
 public:
  ItemSink(LzItem* items, UnitCounts& counts) : item_(items), first_(items), counts_(&counts) {
    unit_ = counts_->dense.data();
    unitEnd_ = item_ + counts_->granularity;
  }

  void literal(uint8_t value) {
    *item_++ = LzItem::literal(value);
    ++unit_[value];
    if (item_ == unitEnd_) nextUnit();
  }
  void match(uint32_t length, uint32_t distance) {
    *item_++ = LzItem::match(length, distance);
    const uint32_t slot = distanceSlot(distance);
    ++unit_[256 + slot];
    ++unit_[kMainSymbols + length - kMinMatch];
    if (item_ == unitEnd_) nextUnit();
  }

  // Ends the counting: the counts keep the units that hold items.
  LzItem* finish() {
    const size_t units = (static_cast<size_t>(item_ - first_) + counts_->granularity - 1) / counts_->granularity;
    counts_->dense.resize(units * UnitCounts::kSymbols);
    return item_;
  }

 private:
  void nextUnit() {
    unit_ += UnitCounts::kSymbols;
    unitEnd_ += counts_->granularity;
  }

  LzItem* item_;
  LzItem* first_;
  UnitCounts* counts_;
  uint32_t* unit_;
  LzItem* unitEnd_;
};

}  // namespace sfx::pack
