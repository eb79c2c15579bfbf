// Building the decoding tables from code lengths.
//
// The lengths are checked first (complete code, at least two symbols), so
// that every entry the decoder can reach is written and every second-level
// table fits the worst-case size the WorkSegment plan gives; the capacity
// test below is a second guard that a valid code never trips.
#include "engine/CodeTable.h"

namespace sfx {

namespace {

uint32_t reverseBits(uint32_t code, uint32_t length) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

}  // namespace

bool buildCodeTable(uint32_t n, const uint8_t* lengths, CodeEntry* table, uint32_t capacity,
                    CodeEntry* order) {
  uint32_t count[kMaxCodeLength + 1] = {};
  for (uint32_t s = 0; s < n; ++s) {
    if (lengths[s] > kMaxCodeLength) return false;
    ++count[lengths[s]];
  }
  // Complete: the code space of all codes, in units of 2^-16, is exactly 1.
  // This also turns away a code of no symbol or of a single one.
  uint32_t space = 0;
  for (uint32_t len = 1; len <= kMaxCodeLength; ++len) space += count[len] << (kMaxCodeLength - len);
  if (space != (1u << kMaxCodeLength)) return false;

  // Symbols in code order: by rising length, within a length by falling
  // symbol number.
  uint32_t offset[kMaxCodeLength + 2];
  offset[1] = 0;
  for (uint32_t len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
  const uint32_t used = offset[kMaxCodeLength + 1];
  for (uint32_t s = n; s-- > 0;) {
    if (lengths[s] != 0) order[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  }

  // Walk the codes in order. Codes of one first-level prefix are contiguous
  // here and their lengths rise, so a second-level table is sized when its
  // first code appears: it must hold the rest of that prefix's subtree.
  uint32_t remaining[kMaxCodeLength + 1];
  for (uint32_t len = 0; len <= kMaxCodeLength; ++len) remaining[len] = count[len];
  uint32_t code = 0;  // the current code, most significant bit first
  uint32_t codeLength = 0;
  uint32_t subPrefix = kFirstLevelEntries;  // none yet
  uint32_t subStart = 0;
  uint32_t subBits = 0;
  uint32_t subEnd = 0;  // first free second-level entry, from kFirstLevelEntries
  for (uint32_t i = 0; i < used; ++i) {
    const uint32_t symbol = order[i];
    const uint32_t len = lengths[symbol];
    if (i > 0) code = (code + 1) << (len - codeLength);
    codeLength = len;
    --remaining[len];
    const uint32_t reversed = reverseBits(code, len);
    const uint32_t entry = (symbol << kEntrySymbolShift) | len;
    if (len <= kTableBits) {
      for (uint32_t at = reversed; at < kFirstLevelEntries; at += 1u << len) table[at] = static_cast<uint16_t>(entry);
      continue;
    }
    const uint32_t prefix = reversed & (kFirstLevelEntries - 1);
    if (prefix != subPrefix) {
      // The new subtree's depth: grow until the codes still to come fill it.
      subBits = len - kTableBits;
      int32_t space = 1 << subBits;
      space -= static_cast<int32_t>(remaining[len] + 1);  // + this code
      while (space > 0 && kTableBits + subBits < kMaxCodeLength) {
        ++subBits;
        space = space * 2 - static_cast<int32_t>(remaining[kTableBits + subBits]);
      }
      subPrefix = prefix;
      subStart = subEnd;
      subEnd += 1u << subBits;
      if (kFirstLevelEntries + subEnd > capacity) return false;
      table[prefix] = static_cast<uint16_t>(kPointerFlag | (subStart / 2) << kEntrySymbolShift | subBits);
    }
    CodeEntry* sub = table + kFirstLevelEntries + subStart;
    for (uint32_t at = reversed >> kTableBits; at < (1u << subBits); at += 1u << (len - kTableBits))
      sub[at] = static_cast<uint16_t>(entry);
  }
  return true;
}

}  // namespace sfx
