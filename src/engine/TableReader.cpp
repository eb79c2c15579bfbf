// Reading a code table through the pre-code.
//
// Two points the format leaves open are closed here to keep a damaged stream
// harmless: a pre-code length above 16 makes the table invalid (and its
// unary extension is not read further than that), and a run of unused
// symbols is cut at the table's last symbol, so the lengths array is never
// overrun and such a file still reads.
#include "engine/TableReader.h"

namespace sfx {

TableResult readCodeTable(BitInput& in, uint32_t n, CodeEntry* table, uint32_t capacity,
                          CodeEntry* preCodeTable, uint32_t preCodeCapacity, uint8_t* lengths,
                          CodeEntry* order) {
  uint32_t field = 0;
  if (!in.getBits(5, field)) return TableResult::kTruncated;
  const uint32_t sent = field >= kPreCodeSymbols ? 0 : kPreCodeSymbols - field;
  uint8_t preLengths[kPreCodeSymbols] = {};
  for (uint32_t i = 0; i < sent; ++i) {
    uint32_t length = 0;
    if (!in.getBits(3, length)) return TableResult::kTruncated;
    if (length == 7) {
      for (;;) {
        uint32_t more = 0;
        if (!in.getBits(1, more)) return TableResult::kTruncated;
        if (more == 0) break;
        if (++length > kMaxCodeLength) return TableResult::kInvalid;
      }
    }
    preLengths[i] = static_cast<uint8_t>(length);
  }
  if (!buildCodeTable(kPreCodeSymbols, preLengths, preCodeTable, kPreCodeTableBits, preCodeCapacity, order))
    return TableResult::kInvalid;

  if (!in.getBits(9, field)) return TableResult::kTruncated;
  const uint32_t last = field >= n ? 0 : n - field;  // symbols [last, n) are unused
  uint32_t i = 0;
  while (i < last) {
    const uint32_t k = in.decodeSymbol(preCodeTable, kPreCodeTableBits);
    if (k == kNoSymbol) return TableResult::kTruncated;
    if (k >= 3) {
      lengths[i++] = static_cast<uint8_t>(k - 2);
      continue;
    }
    uint32_t run = 1;
    if (k == 1) {
      if (!in.getBits(4, run)) return TableResult::kTruncated;
      run += 3;
    } else if (k == 2) {
      if (!in.getBits(9, run)) return TableResult::kTruncated;
      run += 20;
    }
    if (run > n - i) run = n - i;
    for (uint32_t j = 0; j < run; ++j) lengths[i++] = 0;
  }
  for (; i < n; ++i) lengths[i] = 0;

  return buildCodeTable(n, lengths, table, kMainTableBits, capacity, order) ? TableResult::kOk : TableResult::kInvalid;
}

}  // namespace sfx
