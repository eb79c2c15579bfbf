// Huffman code lengths limited to a maximum length, for the three codes of a
// block (main, length, pre-code).
#pragma once

#include <cstdint>

namespace sfx::pack {

// Sets lengths[0..n-1] (n >= 2) to the code lengths of an optimal prefix code
// for `frequencies` whose lengths do not exceed `maxLength`. The code is
// always complete and uses at least two symbols, since the decoder rejects
// anything else: a symbol set with fewer than two used symbols is padded
// with the lowest unused symbols.
void buildCodeLengths(const uint32_t* frequencies, int n, int maxLength, uint8_t* lengths);

}  // namespace sfx::pack
