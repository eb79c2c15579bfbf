// Hash-chain match finder for the chain-greedy and lazy levels.
//
// Positions are offsets into the encoder's input buffer. Chains link the
// positions whose next four bytes hash alike: `head` holds the newest
// position of each hash value and `prev[p mod 32768]` the position before p
// with the same hash. A chain is walked only while the distance stays within
// 32,767, so a slot overwritten by a newer position is never reached.
// Three-byte matches, which four-byte chains cannot see, come from a second
// table that remembers only the newest position of each three-byte hash:
// a 3-byte match pays only when it is close. When the buffer slides,
// `rebase` moves every stored position; slides drop a multiple of 32,768
// bytes, so a position keeps its `prev` slot.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/encoder/MatchLength.h"

namespace sfx::pack {

class HashChains {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // `withThree`: also keep the three-byte table.
  HashChains(int hashBits, bool withThree);

  // Inserts the positions from the last inserted one up to `upTo`
  // (exclusive) whose hashed bytes lie before `end`.
  void insertUpTo(const uint8_t* buffer, uint32_t upTo, uint32_t end) {
    uint32_t p = inserted_;
    const uint32_t last = end >= 4 ? end - 3 : 0;
    const uint32_t stop = upTo < last ? upTo : last;
    for (; p < stop; ++p) insertOne(buffer, p);
    if (p > inserted_) inserted_ = p;
  }
  uint32_t inserted() const { return inserted_; }

  // The longest match for `pos` that is longer than `bestLength` (at least
  // 2), trying at most `maxChain` candidates and stopping at `niceLength`;
  // returns its length (or `bestLength` when none is longer) and sets
  // `*distance`. Three-byte matches farther than `farThree` are ignored.
  uint32_t longestMatch(const uint8_t* buffer, uint32_t pos, uint32_t maxLength,
                        uint32_t maxChain, uint32_t niceLength, uint32_t bestLength,
                        uint32_t farThree, uint32_t* distance) const;

  // The buffer dropped its first `delta` bytes.
  void rebase(uint32_t delta);

 private:
  uint32_t hash4(const uint8_t* p) const { return (load32(p) * 0x9E3779B1u) >> hashShift_; }
  uint32_t hash3(const uint8_t* p) const {
    return ((load32(p) << 8) * 0x9E3779B1u) >> (32 - kThreeBits);
  }
  // Needs four readable bytes at p (the buffer has slack behind its data; a
  // hash over a byte past the data only costs a useless candidate).
  void insertOne(const uint8_t* buffer, uint32_t p) {
    const uint32_t h = hash4(buffer + p);
    prev_[p & kMask] = head_[h];
    head_[h] = p;
    if (withThree_) three_[hash3(buffer + p)] = p;
  }

  static constexpr uint32_t kMask = 32767;
  static constexpr int kThreeBits = 16;
  int hashShift_;
  bool withThree_;
  uint32_t inserted_ = 0;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;
  std::vector<uint32_t> three_;
};

}  // namespace sfx::pack
