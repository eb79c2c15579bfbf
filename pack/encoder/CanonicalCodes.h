// Canonical code assignment exactly as the engine builds its tables: by
// rising length, and within one length by falling symbol number, the first
// code all zeros and shorter codes numerically smaller.
#pragma once

#include <cstdint>

namespace sfx::pack {

// codes[s] receives the code of symbol s as a number whose most significant
// of lengths[s] bits is sent first; unused symbols get 0.
void assignCanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes);

// The same codes with their bits reversed, so that a code can be sent as a
// field (least significant bit first) in one step.
void assignReversedCodes(const uint8_t* lengths, int n, uint16_t* reversed);

}  // namespace sfx::pack
