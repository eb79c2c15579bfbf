// Huffman decoding tables.
//
// A table is an array of 16-bit entries indexed by the next `tableBits`
// stream bits (the first of them in bit 0), followed by second-level tables
// for the codes that are longer. One lookup decodes every code that fits
// the first level, a second one every longer code, so no decode walks a
// tree. The main and length tables use 11 bits, the small pre-code 7.
//
// Entry forms:
//   direct:  (symbol << 6) | length             length 1 to 16, bit 15 clear
//   pointer: 0x8000 | (offset / 4) << 6 | d     a second-level table of 2^d
//            entries at 2^tableBits + offset, indexed by the d bits that
//            follow the first level's; its entries are all direct and carry
//            the code's full length.
// The length sits in the low 6 bits so that a shift by the entry consumes
// the code. A direct entry below kFirstMatchEntry is a literal.
//
// Codes are canonical: by rising length, and within one length by falling
// symbol number, each code is the previous one plus 1, shifted left by the
// growth in length; codes are sent most significant bit first.
#pragma once

#include <stdint.h>

namespace sfx {

// Table storage lies in the byte array of the WorkSegment.
typedef uint16_t __attribute__((may_alias)) CodeEntry;

constexpr uint32_t kMainTableBits = 11;
constexpr uint32_t kPreCodeTableBits = 7;
constexpr uint32_t kMaxCodeLength = 16;
constexpr uint32_t kEntryLengthMask = 63;
constexpr uint32_t kEntrySymbolShift = 6;
constexpr uint32_t kPointerFlag = 0x8000;
constexpr uint32_t kFirstMatchEntry = 256u << kEntrySymbolShift;
constexpr uint32_t kNoSymbol = 0xFFFF;

// The direct entry for the code that starts at bit 0 of `bits` (at least
// 16 bits, later ones may be zero).
inline uint32_t lookupEntry(const CodeEntry* table, uint64_t bits, uint32_t tableBits) {
  uint32_t e = table[bits & ((1u << tableBits) - 1)];
  if (e & kPointerFlag) {
    const uint32_t sub = static_cast<uint32_t>(bits >> tableBits) & ((1u << (e & kEntryLengthMask)) - 1);
    e = table[(1u << tableBits) + ((e >> 4) & 0x7FC) + sub];
  }
  return e;
}

// Builds the table for n symbols (n <= 272) with the given code lengths
// (0 = unused, 1 to 16; anything above 16 makes the code invalid).
// `order` is scratch for n 16-bit symbol numbers; `capacity` the table's
// size in entries. False when the lengths are not a complete prefix code of
// at least two symbols, which is the only form the stream may use.
bool buildCodeTable(uint32_t n, const uint8_t* lengths, CodeEntry* table, uint32_t tableBits,
                    uint32_t capacity, CodeEntry* order);

}  // namespace sfx
