// Hand-crafts compressed streams bit by bit, for engine tests and for tests
// that need a valid stream before the real encoder is at hand.
//
// Every field can be written as it stands, valid or not; the helpers above
// the raw fields (code tables, literals, matches) compute what a well-formed
// stream holds, and codes are assigned from the lengths exactly as the
// decoder assigns them (canonical: by rising length, within a length by
// falling symbol, each code the previous plus one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/encoder/BitWriter.h"

namespace sfx::test {

struct Code {
  uint32_t bits = 0;  // most significant bit first
  int length = 0;     // 0: the symbol has no code
};

// The code of every symbol for these lengths.
std::vector<Code> canonicalCodes(const std::vector<uint8_t>& lengths);

// One pre-code symbol as sent, with its extra field (symbol 1: 4 bits,
// symbol 2: 9 bits; ignored for the others).
struct PreCodeOp {
  uint8_t symbol = 0;
  uint16_t extra = 0;
};

// A code table exactly as it goes into the stream.
struct TableSpec {
  uint32_t t = 0;                   // 5-bit field: pre-code lengths not sent, from symbol 18 back
  std::vector<uint32_t> preLengths; // the 19 - t lengths sent (any value; 7 and above use 1 bits)
  uint32_t z = 0;                   // 9-bit field: unused symbols not sent, from the last back
  std::vector<PreCodeOp> ops;       // the pre-code symbols sent for the lengths
  // Lengths of the pre-code for coding `ops` (all 19; by default derived
  // from preLengths). Set when the pre-code sent is not the one to code with.
  std::vector<uint8_t> preCodeForOps;
};

// A valid table for these lengths. With `useRuns` false, unused symbols are
// sent one by one (pre-code symbol 0) instead of as runs.
TableSpec planTable(const std::vector<uint8_t>& lengths, bool useRuns = true);

class StreamBuilder {
 public:
  // A raw n-bit field (n = 0 to 32), least significant bit first.
  StreamBuilder& field(uint32_t value, int bits);
  StreamBuilder& startBit(uint32_t bit = 0) { return field(bit, 1); }

  // A code table; the main code (272 symbols) and the length code (254).
  StreamBuilder& table(const TableSpec& plan);
  StreamBuilder& mainCode(const std::vector<uint8_t>& lengths);
  StreamBuilder& lengthCode(const std::vector<uint8_t>& lengths);
  // Codes to use for the symbols that follow, without writing a table
  // (after a hand-written `table`).
  StreamBuilder& useMainCode(const std::vector<uint8_t>& lengths);
  StreamBuilder& useLengthCode(const std::vector<uint8_t>& lengths);

  // Main-code symbol (0 to 271) and length-code symbol (0 to 253).
  StreamBuilder& mainSymbol(uint32_t symbol);
  StreamBuilder& lengthSymbol(uint32_t symbol);
  StreamBuilder& literal(uint8_t byte) { return mainSymbol(byte); }
  StreamBuilder& literals(const std::vector<uint8_t>& bytes);
  // A match as the format codes it: slot, extra field, length symbol.
  StreamBuilder& match(uint32_t distance, uint32_t length);
  // Slot 15 with the extra field 0x3FFF.
  StreamBuilder& endOfBlock();
  StreamBuilder& endBit(uint32_t bit) { return field(bit, 1); }

  uint64_t bitCount() const { return writer_.bitCount(); }
  // The stream, its last byte padded with zero bits.
  std::vector<uint8_t> finish();

 private:
  pack::BitWriter writer_;
  std::vector<Code> mainCodes_;
  std::vector<Code> lengthCodes_;
};

// The distance slot and extra field of a distance (1 to 32,768).
void distanceSlot(uint32_t distance, uint32_t& slot, uint32_t& extra, int& extraBits);

// Main-code lengths for every literal and the end-of-block mark (no match
// slots): 255 literals of 8 bits, one literal and symbol 271 of 9 bits.
std::vector<uint8_t> literalOnlyMainLengths();
// Length-code lengths: symbols 0 and 1 of 1 bit.
std::vector<uint8_t> minimalLengthLengths();

// A complete valid stream of literal-only blocks holding `bytes`, at most
// `maxBlockBytes` literals per block (0: one block). No bytes: one empty
// block.
std::vector<uint8_t> literalOnlyStream(const std::vector<uint8_t>& bytes, size_t maxBlockBytes = 0);

}  // namespace sfx::test
