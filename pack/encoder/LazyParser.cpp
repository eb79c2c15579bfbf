// Lazy parsing weighs each match against those starting one or two bytes
// later, which often are longer or closer once a byte has been sent as a
// literal; the later searches only ask for longer matches than the one in
// hand, so most candidates fail on one load.
//
// Each search links its own position into the chains as it reads the
// chain's head, so a position is hashed once; the positions a match covers
// are linked after it. The whole parse is one loop with the searches
// inlined.
#include "pack/encoder/LazyParser.h"

#include <algorithm>
#include <bit>

namespace sfx::pack {
namespace {

// A match's rough value: two points a byte, less the bits its distance
// costs.
inline int worth(uint32_t length, uint32_t distance) {
  return 2 * static_cast<int>(length) - static_cast<int>(std::bit_width(distance));
}

template <bool kThree>
class Loop {
 public:
  Loop(HashChains& chains, const uint8_t* buffer, uint32_t end, const LazyParams& params)
      : chains_(chains),
        head_(chains.head.data()),
        prev_(chains.prev.data()),
        three_(chains.three.data()),
        buffer_(buffer),
        end_(end),
        linkEnd_(end >= 4 ? end - 3 : 0),
        shift_(chains.hashShift),
        offset_(chains.offset),
        params_(params) {}

  uint32_t run(uint32_t pos, uint32_t stop, ItemSink& sinkOut) {
    ItemSink sink = sinkOut;
    uint32_t linked = chains_.inserted;
    for (const uint32_t upTo = std::min(pos, linkEnd_); linked < upTo; ++linked) link(linked);
    const uint32_t maxChain = params_.maxChain;
    while (pos < stop) {
      if (pos >= linkEnd_) {
        // The input's last three bytes.
        sink.literal(buffer_[pos]);
        ++pos;
        continue;
      }
      uint32_t distance = 0;
      uint32_t length = searchAndLink(pos, maxChain, kMinMatch - 1, &distance);
      linked = pos + 1;
      if (length < kMinMatch) {
        sink.literal(buffer_[pos]);
        ++pos;
        continue;
      }
      // Weighed against the matches one (and with `lookAhead` 2, two)
      // bytes later, which only have to be looked for when they would be
      // longer. Every item starts before `stop`, so a match ends before the
      // bytes the caller holds back.
      for (uint32_t ahead = 1; length < params_.maxLazy && ahead <= params_.lookAhead;) {
        const uint32_t next = pos + ahead;
        if (next >= stop || next >= linkEnd_) break;
        const uint32_t chain = length >= params_.goodLength ? (maxChain >> 2) + 1 : maxChain;
        // Two bytes on, a match one byte longer can still pay when it is
        // closer.
        uint32_t nextDistance = 0;
        const uint32_t nextLength = searchAndLink(next, chain, length, &nextDistance);
        linked = next + 1;
        if (nextLength > length && worth(nextLength, nextDistance) >
                                       worth(length, distance) + 2 * static_cast<int>(ahead - 1)) {
          for (; pos < next; ++pos) sink.literal(buffer_[pos]);
          length = nextLength;
          distance = nextDistance;
          ahead = 1;
        } else {
          ++ahead;
        }
      }
      sink.match(length, distance);
      const uint32_t matchEnd = pos + length;
      for (const uint32_t upTo = std::min(matchEnd, linkEnd_); linked < upTo; ++linked) link(linked);
      pos = matchEnd;
    }
    chains_.inserted = linked;
    sinkOut = sink;
    return pos;
  }

 private:
  uint32_t hash4(const uint8_t* p) const { return HashChains::hash4(p, shift_); }

  void link(uint32_t p) {
    const uint8_t* here = buffer_ + p;
    const uint32_t h = hash4(here);
    const uint16_t value = static_cast<uint16_t>(p + offset_);
    prev_[value & HashChains::kMask] = head_[h];
    head_[h] = value;
    if constexpr (kThree) three_[HashChains::hash3(here)] = value;
  }

  // Links `pos` (the next unlinked position, with four bytes of data) and
  // returns the longest match there longer than `best`, or `best`.
  [[gnu::always_inline]] uint32_t searchAndLink(uint32_t pos, uint32_t chain, uint32_t best,
                                                uint32_t* distance) {
    const uint8_t* here = buffer_ + pos;
    const uint32_t current = pos + offset_;
    const uint32_t h = hash4(here);
    uint32_t candidate = head_[h];
    head_[h] = static_cast<uint16_t>(current);
    prev_[current & HashChains::kMask] = static_cast<uint16_t>(candidate);
    uint32_t threeCandidate = 0;
    if constexpr (kThree) {
      const uint32_t h3 = HashChains::hash3(here);
      threeCandidate = three_[h3];
      three_[h3] = static_cast<uint16_t>(current);
    }
    // The next search is most often at pos + 1: its slots load while this
    // one walks.
    __builtin_prefetch(&head_[hash4(here + 1)]);
    if constexpr (kThree) __builtin_prefetch(&three_[HashChains::hash3(here + 1)]);

    const uint32_t maxLength = std::min(end_ - pos, kMaxMatch);
    if (best >= maxLength) return best;
    const uint32_t nice = std::min(params_.niceLength, maxLength);
    const uint32_t maxDistance = std::min(pos, kMaxDistance);
    const uint32_t first = load32(here);
    uint32_t tail = best >= 4 ? best - 3 : 0;
    uint32_t tailBytes = load32(here + tail);
    uint32_t d = (current - candidate) & 0xFFFF;
    uint32_t last = 0;
    while (d > last && d <= maxDistance) {
      const uint8_t* there = here - d;
      // The four bytes ending where a longer match would end, then the start.
      if (load32(there + tail) == tailBytes && load32(there) == first) {
        const uint32_t length = matchLength(here, there, maxLength);
        if (length > best) {
          best = length;
          *distance = d;
          if (length >= nice) return best;
          tail = best - 3;
          tailBytes = load32(here + tail);
        }
      }
      if (--chain == 0) break;
      last = d;
      candidate = prev_[candidate & HashChains::kMask];
      d = (current - candidate) & 0xFFFF;
    }
    if constexpr (kThree) {
      if (best < kMinMatch) {
        const uint32_t d3 = (current - threeCandidate) & 0xFFFF;
        if (d3 != 0 && d3 <= params_.farThree && d3 <= maxDistance) {
          const uint32_t length = matchLength(here, here - d3, maxLength);
          if (length >= kMinMatch) {
            best = length;
            *distance = d3;
          }
        }
      }
    }
    return best;
  }

  HashChains& chains_;
  uint16_t* head_;
  uint16_t* prev_;
  uint16_t* three_;
  const uint8_t* buffer_;
  uint32_t end_;
  uint32_t linkEnd_;  // positions before this have four bytes of data
  int shift_;
  uint32_t offset_;
  const LazyParams& params_;
};

template <bool kThree>
uint32_t parseWith(HashChains& chains, const uint8_t* buffer, uint32_t pos, uint32_t stop,
                   uint32_t end, const LazyParams& params, ItemSink& sink) {
  return Loop<kThree>(chains, buffer, end, params).run(pos, stop, sink);
}

}  // namespace

uint32_t parseLazy(HashChains& chains, const uint8_t* buffer, uint32_t pos, uint32_t stop,
                   uint32_t end, const LazyParams& params, ItemSink& sink) {
  return chains.withThree ? parseWith<true>(chains, buffer, pos, stop, end, params, sink)
                          : parseWith<false>(chains, buffer, pos, stop, end, params, sink);
}

}  // namespace sfx::pack
