// The chain walk is the lazy levels' hot loop: a candidate is compared first
// at the byte that would make it longer than the best so far, which rejects
// most candidates with one load.
#include "pack/encoder/HashChains.h"

#include "pack/encoder/LzFormat.h"
#include "pack/encoder/MatchLength.h"

namespace sfx::pack {

HashChains::HashChains(int hashBits, bool withThree)
    : hashShift_(32 - hashBits),
      withThree_(withThree),
      head_(size_t{1} << hashBits, kNone),
      prev_(kMask + 1, kNone),
      three_(withThree ? size_t{1} << kThreeBits : 0, kNone) {}

uint32_t HashChains::longestMatch(const uint8_t* buffer, uint32_t pos, uint32_t maxLength,
                                  uint32_t maxChain, uint32_t niceLength, uint32_t bestLength,
                                  uint32_t farThree, uint32_t* distance) const {
  if (maxLength < kMinMatch || bestLength >= maxLength) return bestLength;
  if (niceLength > maxLength) niceLength = maxLength;
  const uint8_t* here = buffer + pos;
  // The next search is most often at pos + 1: its table slots load while
  // this one walks.
  __builtin_prefetch(&head_[hash4(here + 1)]);
  if (withThree_) __builtin_prefetch(&three_[hash3(here + 1)]);
  const uint32_t limit = pos > kMaxDistance ? pos - kMaxDistance : 0;
  if (withThree_ && bestLength < kMinMatch) {
    const uint32_t candidate = three_[hash3(here)];
    if (candidate != kNone && candidate >= limit && pos - candidate <= farThree &&
        candidate < pos) {
      const uint32_t length = matchLength(here, buffer + candidate, maxLength);
      if (length >= kMinMatch) {
        bestLength = length;
        *distance = pos - candidate;
        if (length >= niceLength) return bestLength;
      }
    }
  }
  if (maxLength < 4) return bestLength;
  uint32_t candidate = head_[hash4(here)];
  uint32_t tail = bestLength >= 4 ? bestLength - 3 : 0;
  // With the hash not yet containing `pos`, every candidate lies before it.
  while (candidate != kNone && candidate >= limit && maxChain-- > 0) {
    const uint8_t* there = buffer + candidate;
    // The four bytes ending where a longer match would end, then the start.
    if (load32(there + tail) == load32(here + tail) && load32(there) == load32(here)) {
      const uint32_t length = matchLength(here, there, maxLength);
      if (length > bestLength) {
        bestLength = length;
        *distance = pos - candidate;
        if (length >= niceLength) break;
        tail = bestLength - 3;
      }
    }
    candidate = prev_[candidate & kMask];
  }
  return bestLength;
}

void HashChains::rebase(uint32_t delta) {
  for (uint32_t& v : head_) v = (v != kNone && v >= delta) ? v - delta : kNone;
  for (uint32_t& v : prev_) v = (v != kNone && v >= delta) ? v - delta : kNone;
  for (uint32_t& v : three_) v = (v != kNone && v >= delta) ? v - delta : kNone;
  inserted_ = inserted_ >= delta ? inserted_ - delta : 0;
}

}  // namespace sfx::pack
