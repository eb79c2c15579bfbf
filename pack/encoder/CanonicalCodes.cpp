// The engine walks its code tree handing out leaves by rising length and,
// within a length, by falling symbol number; the closed form below gives the
// same codes without the walk.
#include "pack/encoder/CanonicalCodes.h"

#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

void assignCanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  uint32_t count[kMaxCodeLength + 1] = {};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  uint32_t next[kMaxCodeLength + 1] = {};
  uint32_t code = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  for (int s = n - 1; s >= 0; --s) {
    codes[s] = lengths[s] == 0 ? 0 : static_cast<uint16_t>(next[lengths[s]]++);
  }
}

void assignReversedCodes(const uint8_t* lengths, int n, uint16_t* reversed) {
  assignCanonicalCodes(lengths, n, reversed);
  // All 16 bits reversed by halving swaps, then shifted down to the code's
  // own length.
  for (int s = 0; s < n; ++s) {
    uint32_t v = reversed[s];
    v = ((v & 0x5555) << 1) | ((v >> 1) & 0x5555);
    v = ((v & 0x3333) << 2) | ((v >> 2) & 0x3333);
    v = ((v & 0x0F0F) << 4) | ((v >> 4) & 0x0F0F);
    v = ((v & 0x00FF) << 8) | ((v >> 8) & 0x00FF);
    reversed[s] = static_cast<uint16_t>(v >> (16 - lengths[s]));
  }
}

}  // namespace sfx::pack
