// Hash-chain match finder for the lazy levels.
//
// Chains link the positions whose next four bytes hash alike: `head` holds
// the newest position of each hash value, as the buffer offset plus
// `offset`, and `prev` for each position the distance back to the one
// before it with the same hash (0xFFFF when that one lies farther than a
// 16-bit link reaches). A position's `prev` slot is reused 32,768
// positions later, so every slot a walk can reach within the window still
// belongs to its position: a walk adds links to its distance until it
// leaves the window, one comparison a step, and a chain never leads to a
// position of another hash. Links in 16 bits halve `prev`'s cache
// footprint against full positions. Three-byte matches, which four-byte
// chains cannot see, come from a second table that remembers only the
// newest position of each three-byte hash, in 16 bits (an entry older than
// 65,536 bytes reads as some nearer position, at worst a failed
// candidate: its bytes are compared); the nearest 3-byte match is the one
// worth taking. Both tables' sizes are the level's: a small 3-byte table
// stays in the first-level cache and finds fewer 3-byte matches. The
// values follow absolute stream positions, so a buffer slide only moves
// `offset`, and the matches found never depend on where the input was cut
// into writes.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/encoder/MatchLength.h"

namespace sfx::pack {

struct HashChains {
  static constexpr uint32_t kMask = 32767;

  // Tables of 2^hashBits heads and 2^threeBits 3-byte entries.
  HashChains(int hashBits, int threeBits)
      : hashShift(32 - hashBits),
        threeShift(32 - threeBits),
        head(size_t{1} << hashBits, 0),
        prev(kMask + 1, 0),
        three(size_t{1} << threeBits, 0) {}

  // The hashes, given the shifts (hot loops keep them in locals).
  static uint32_t hash4(const uint8_t* p, int shift) { return (load32(p) * 0x9E3779B1u) >> shift; }
  static uint32_t hash3(const uint8_t* p, int shift) {
    return ((load32(p) << 8) * 0x9E3779B1u) >> shift;
  }

  // The buffer dropped its first `delta` bytes (a multiple of 32,768, so a
  // position keeps its `prev` slot).
  void rebase(uint32_t delta) {
    offset += delta;
    inserted = inserted >= delta ? inserted - delta : 0;
  }

  int hashShift;
  int threeShift;
  uint32_t offset = 0;
  uint32_t inserted = 0;  // positions before this one are linked
  std::vector<uint32_t> head;
  std::vector<uint16_t> prev;
  std::vector<uint16_t> three;
};

}  // namespace sfx::pack
