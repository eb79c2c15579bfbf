// Sends a block's code lengths the way the decoder's `readCodeTable` reads
// them: the 5-bit count T of unsent pre-code lengths, the pre-code lengths
// (3-bit fields, 7 escaping to a unary tail), the 9-bit count Z of unsent
// trailing zeros, then the lengths as pre-code symbols (0: one zero, 1: a run
// of 3-18 zeros with a 4-bit field, 2: a run of 20-531 zeros with a 9-bit
// field, 3-18: a length of 1-16).
#pragma once

#include <cstdint>

#include "pack/encoder/BitWriter.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

// How a code's lengths will be sent: the pre-code, the pre-code symbols
// with their run fields, and the bits it all takes. Planned once, it is
// both the cost the block splitter weighs and what the writer sends.
struct CodeTablePlan {
  struct Token {
    uint8_t symbol;  // pre-code symbol
    uint16_t extra;  // run field for symbols 1 and 2
  };
  static constexpr int kMaxTokens = 272;
  Token tokens[kMaxTokens];
  int tokenCount = 0;
  int symbols = 0;      // n
  int sentSymbols = 0;  // n - Z
  uint8_t preLengths[kPreCodeSymbols] = {};
  uint32_t bits = 0;
};

// Plans the table of an n-symbol code (n <= 272). The lengths must form a
// complete code of at least two symbols, each at most 16 bits.
void planCodeTable(const uint8_t* lengths, int n, CodeTablePlan& plan);

// Sends a planned table: `plan.bits` bits.
void writeCodeTable(BitWriter& out, const CodeTablePlan& plan);

// The number of bits `writeCodeTable` sends for these lengths.
uint32_t codeTableBits(const uint8_t* lengths, int n);

// Plans and sends the lengths of an n-symbol code.
void writeCodeTable(BitWriter& out, const uint8_t* lengths, int n);

// Sends the 5-bit count T of unsent trailing pre-code lengths and the
// lengths of the others (19 lengths, each 0 to 16).
void writePreCodeLengths(BitWriter& out, const uint8_t* preLengths);

// The bits that one pre-code length costs in the table's header.
inline uint32_t preCodeLengthBits(int length) { return length < 7 ? 3 : 3 + (length - 7) + 1; }

}  // namespace sfx::pack
