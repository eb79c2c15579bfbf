// One block of the stream: its symbol statistics, its two codes and the
// writing of its tables, symbols, end-of-block mark and end bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/encoder/BitWriter.h"
#include "pack/encoder/CodeTableWriter.h"
#include "pack/encoder/LoopPath.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

// How often each main-code and length-code symbol occurs in a block. The
// end-of-block mark is not counted here; code building adds it.
struct SymbolCounts {
  uint32_t main[kMainSymbols] = {};
  uint32_t length[kLengthSymbols] = {};
  // Extra-field bits of the block's matches (cost only).
  uint64_t extraBits = 0;

  void add(const LzItem& item) {
    if (item.isLiteral()) {
      ++main[item.distance];
    } else {
      const uint32_t slot = distanceSlot(item.distance);
      ++main[256 + slot];
      ++length[item.length - kMinMatch];
      extraBits += slotExtraBits(slot);
    }
  }
  void add(const LzItem* items, size_t count) {
    for (size_t i = 0; i < count; ++i) add(items[i]);
  }
  void add(const SymbolCounts& other);
  void subtract(const SymbolCounts& other);
};

struct BlockCodes {
  uint8_t mainLengths[kMainSymbols];
  uint8_t lengthLengths[kLengthSymbols];
  uint16_t mainCodes[kMainSymbols];  // bit-reversed, ready for putField
  uint16_t lengthCodes[kLengthSymbols];
  CodeTablePlan mainTable;    // how the lengths are sent
  CodeTablePlan lengthTable;
  uint32_t tableBits;  // both code tables' headers
};

// Builds the block's two codes (with the end-of-block mark counted once).
// `searchLimits` also tries tighter length limits and keeps the one that
// makes symbols and tables smallest together.
void buildBlockCodes(const SymbolCounts& counts, BlockCodes& codes, bool searchLimits = false);

// The block's size in bits with these codes: tables, symbols, extra fields,
// end-of-block mark and end bit.
uint64_t blockBits(const SymbolCounts& counts, const BlockCodes& codes);

// The size in bits of the block with codes built for its own counts.
uint64_t blockBits(const SymbolCounts& counts);

// The items become bits eight at a time in vector lanes where the
// processor can (AVX2 and BMI2), else one at a time.
bool wideItemsAvailable();

// Writes the block: both code tables, the items, the end-of-block mark and
// the end bit (1 when `last`).
void writeBlock(BitWriter& out, const LzItem* items, size_t count, const BlockCodes& codes,
                bool last, LoopPath path = LoopPath::kAuto);

}  // namespace sfx::pack
