// The chain walk is the fast levels' hot loop: a candidate is compared first
// at the byte that would make it longer than the best so far, which rejects
// most candidates with one load.
#include "pack/encoder/HashChains.h"

#include "pack/encoder/LzFormat.h"
#include "pack/encoder/MatchLength.h"

namespace sfx::pack {

HashChains::HashChains(int hashBytes, int hashBits)
    : hashBytes_(hashBytes),
      hashShift_(32 - hashBits),
      head_(size_t{1} << hashBits, kNone),
      prev_(kMask + 1, kNone) {}

uint32_t HashChains::hash(const uint8_t* p) const {
  uint32_t v = load32(p);
  if (hashBytes_ == 3) v &= 0xFFFFFF;
  return (v * 0x9E3779B1u) >> hashShift_;
}

uint32_t HashChains::longestMatch(const uint8_t* buffer, uint32_t pos, uint32_t maxLength,
                                  uint32_t maxChain, uint32_t niceLength, uint32_t bestLength,
                                  uint32_t* distance) const {
  if (maxLength < static_cast<uint32_t>(hashBytes_) || bestLength >= maxLength) return bestLength;
  if (niceLength > maxLength) niceLength = maxLength;
  const uint8_t* here = buffer + pos;
  const uint32_t limit = pos > kMaxDistance ? pos - kMaxDistance : 0;
  uint32_t candidate = head_[hash(here)];
  // With the hash not yet containing `pos`, every candidate lies before it.
  while (candidate != kNone && candidate >= limit && maxChain-- > 0) {
    const uint8_t* there = buffer + candidate;
    if (there[bestLength] == here[bestLength]) {
      const uint32_t length = matchLength(here, there, maxLength);
      if (length > bestLength) {
        bestLength = length;
        *distance = pos - candidate;
        if (length >= niceLength) break;
      }
    }
    candidate = prev_[candidate & kMask];
  }
  return bestLength;
}

void HashChains::rebase(uint32_t delta) {
  for (uint32_t& v : head_) v = (v != kNone && v >= delta) ? v - delta : kNone;
  for (uint32_t& v : prev_) v = (v != kNone && v >= delta) ? v - delta : kNone;
  inserted_ = inserted_ >= delta ? inserted_ - delta : 0;
}

}  // namespace sfx::pack
