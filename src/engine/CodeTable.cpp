// Building the decoding tables from code lengths.
//
// The lengths are checked first (complete code, at least two symbols), so
// that every entry the decoder can reach is written and every second-level
// table fits the worst-case size the WorkSegment plan gives; the capacity
// test below is a second guard that a valid code never trips.
//
// The first level is filled length by length: the codes of length L are
// stored once at their L-bit index, and before the next length the filled
// 2^L entries are copied behind themselves, which repeats every shorter code
// at all its indices; a table costs one store per symbol and a few block
// copies instead of one store per entry.
#include "engine/CodeTable.h"

#include "platform/Bytes.h"

namespace sfx {

namespace {

// The first `length` bits of `code` (most significant first) as a stream
// index (first bit in bit 0). Computed rather than looked up: the engine
// keeps no constant tables outside the WorkSegment, and this runs once per
// code, not per symbol decoded.
inline uint32_t streamIndex(uint32_t code, uint32_t length) {
  uint32_t r = code & 0xFFFF;
  r = ((r >> 1) & 0x5555) | ((r & 0x5555) << 1);
  r = ((r >> 2) & 0x3333) | ((r & 0x3333) << 2);
  r = ((r >> 4) & 0x0F0F) | ((r & 0x0F0F) << 4);
  r = ((r >> 8) & 0x00FF) | ((r & 0x00FF) << 8);
  return r >> (16 - length);
}

}  // namespace

bool buildCodeTable(uint32_t n, const uint8_t* lengths, CodeEntry* table, uint32_t tableBits,
                    uint32_t capacity, CodeEntry* order) {
  // Small counters: the engine may run on a small stack.
  uint16_t count[kMaxCodeLength + 1] = {};
  for (uint32_t s = 0; s < n; ++s) {
    if (lengths[s] > kMaxCodeLength) return false;
    ++count[lengths[s]];
  }

  // Complete: the code space of all codes, in units of 2^-16, is exactly 1.
  // This also turns away a code of no symbol or of a single one.
  uint32_t space = 0;
  for (uint32_t len = 1; len <= kMaxCodeLength; ++len) space += static_cast<uint32_t>(count[len]) << (kMaxCodeLength - len);
  if (space != (1u << kMaxCodeLength)) return false;

  // Symbols in code order: by rising length, within a length by falling
  // symbol number.
  uint16_t offset[kMaxCodeLength + 2];
  offset[1] = 0;
  for (uint32_t len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
  for (uint32_t s = n; s-- > 0;) {
    if (lengths[s] != 0) order[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  }

  // First level, length by length.
  uint32_t i = 0;        // position in `order`
  uint32_t code = 0;     // the next code, most significant bit first
  uint32_t filled = 2;   // entries [0, filled) hold the codes up to len
  for (uint32_t len = 1; len <= tableBits; ++len) {
    if (len > 1) {
      copyBytes(table + filled, table, filled * sizeof(CodeEntry));
      filled *= 2;
    }
    for (uint32_t k = 0; k < count[len]; ++k, ++i, ++code) {
      const uint32_t symbol = order[i];
      table[streamIndex(code, len)] = static_cast<uint16_t>((symbol << kEntrySymbolShift) | len);
    }
    code <<= 1;
  }

  // Longer codes. Codes of one first-level prefix are contiguous here and
  // their lengths rise, so a second-level table is sized when its first code
  // appears: it must hold the rest of that prefix's subtree.
  const uint32_t firstLevel = 1u << tableBits;
  uint16_t remaining[kMaxCodeLength + 1];
  for (uint32_t len = 0; len <= kMaxCodeLength; ++len) remaining[len] = count[len];
  uint32_t subPrefix = firstLevel;  // none yet
  uint32_t subStart = 0;
  uint32_t subBits = 0;
  uint32_t subEnd = 0;  // first free second-level entry
  for (uint32_t len = tableBits + 1; len <= kMaxCodeLength; ++len) {
    for (uint32_t k = 0; k < count[len]; ++k, ++i, ++code) {
      const uint32_t symbol = order[i];
      --remaining[len];
      const uint32_t index = streamIndex(code, len);
      const uint32_t prefix = index & (firstLevel - 1);
      if (prefix != subPrefix) {
        // The new subtree's depth: grow until the codes still to come fill it.
        subBits = len - tableBits;
        int32_t left = (1 << subBits) - static_cast<int32_t>(remaining[len] + 1);  // + this code
        while (left > 0 && tableBits + subBits < kMaxCodeLength) {
          ++subBits;
          left = left * 2 - static_cast<int32_t>(remaining[tableBits + subBits]);
        }
        subPrefix = prefix;
        subStart = subEnd;
        subEnd += subBits >= 2 ? 1u << subBits : 4;  // offsets stay multiples of 4
        if (firstLevel + subEnd > capacity) return false;
        table[prefix] = static_cast<uint16_t>(kPointerFlag | (subStart / 4) << kEntrySymbolShift | subBits);
      }
      CodeEntry* sub = table + firstLevel + subStart;
      const uint16_t entry = static_cast<uint16_t>((symbol << kEntrySymbolShift) | len);
      for (uint32_t at = index >> tableBits; at < (1u << subBits); at += 1u << (len - tableBits)) sub[at] = entry;
    }
    code <<= 1;
  }
  return true;
}

}  // namespace sfx
