// Lazy parsing weighs each match against those starting one or two bytes
// later, which often are longer or closer once a byte has been sent as a
// literal. The later searches ask only for matches at least as long as the
// one in hand, so most candidates fail on one load, and they walk half (two
// bytes on, a quarter) of the chain.
//
// Each search links its own position into the chains as it reads the
// chain's head, and works out the next position's hashes so that their
// slots load while it walks; the positions a match covers are linked after
// it. The parse is one loop, compiled twice: the hot copy runs where every
// bound is known to hold (a longest match and some slack ahead, the whole
// window behind), so it checks none; the careful copy takes the stream's
// first 32 KB and the last few hundred bytes before the data's end.
#include "pack/encoder/LazyParser.h"

#include <algorithm>
#include <bit>

namespace sfx::pack {
namespace {

// A match's rough value in quarter bits: a byte saves about four, a
// distance costs its width.
inline int worth(uint32_t length, uint32_t distance) {
  return 4 * static_cast<int>(length) - static_cast<int>(std::bit_width(distance));
}

// How much more a later match must be worth, one and two bytes on: the
// literals it costs.
constexpr int kLaterMargin[3] = {0, 2, 6};

// Bytes ahead of a position that the hot loop may read: a longest match,
// the next position's hash and matchLength's overreach.
constexpr uint32_t kHotAhead = kMaxMatch + 16;

// kLookAhead: how many later positions a match is weighed against, 1 or 2.
template <uint32_t kLookAhead>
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
        offset_(chains.offset),
        params_(params) {}

  // Parses [pos, stop): the careful loop until the whole window lies
  // behind, the hot one while a longest match fits ahead, then the careful
  // one again.
  uint32_t parse(uint32_t pos, uint32_t stop, ItemSink& sink) {
    const uint32_t hotStop = std::min(stop, end_ > kHotAhead ? end_ - kHotAhead : 0);
    if (pos < kMaxDistance) pos = run<true>(pos, std::min(stop, kMaxDistance), sink);
    if (pos < hotStop) pos = run<false>(pos, hotStop, sink);
    return run<true>(pos, stop, sink);
  }

 private:
  // Puts `current` (a position plus `offset_`) at the head of chain h and
  // returns the chain's old head. A gap of 0 (a head 2^32 positions old)
  // or beyond 16 bits ends the chain.
  uint32_t push(uint32_t current, uint32_t h) const {
    const uint32_t old = head_[h];
    const uint32_t gap = current - old;
    prev_[current & HashChains::kMask] = static_cast<uint16_t>(gap - 1 < 0xFFFE ? gap : 0xFFFF);
    head_[h] = current;
    return old;
  }

  // What the careful loop allows at position p: the nice length, cut at
  // the data's end, and the farthest distance, cut at the buffer's start.
  uint32_t niceAt(uint32_t p) const {
    return std::min(params_.niceLength, std::min(end_ - p, kMaxMatch));
  }
  static uint32_t reachAt(uint32_t p) { return std::min(p, kMaxDistance); }

  // The longest match at `here` longer than `best` (or `best`), walking at
  // most `chain` candidates from the chain's first one, `candidate`, until
  // the distance leaves the window.
  [[gnu::always_inline]] uint32_t walk(const uint8_t* here, uint32_t current, uint32_t candidate,
                                       uint32_t chain, uint32_t best, uint32_t nice,
                                       uint32_t maxDistance, uint32_t* distance) const {
    const uint16_t* const prev = prev_;
    const uint32_t first = load32(here);
    uint32_t d = current - candidate;
    if (best < 4) {
      // No four-byte match yet: the first four bytes decide.
      for (;;) {
        if (d > maxDistance) return best;
        if (load32(here - d) == first) break;
        if (--chain == 0) return best;
        d += prev[(current - d) & HashChains::kMask];
      }
      best = matchLength(here, here - d, nice);
      *distance = d;
      if (best >= nice || --chain == 0) return best;
      d += prev[(current - d) & HashChains::kMask];
    }
    // A longer match must agree on the four bytes ending one past the best
    // so far, and on the first four.
    uint32_t tail = best - 3;
    uint32_t tailBytes = load32(here + tail);
    while (d <= maxDistance) {
      const uint8_t* there = here - d;
      if (load32(there + tail) == tailBytes && load32(there) == first) {
        const uint32_t length = matchLength(here, there, nice);
        if (length > best) {
          best = length;
          *distance = d;
          if (length >= nice) break;
          tail = best - 3;
          tailBytes = load32(here + tail);
        }
      }
      if (--chain == 0) break;
      d += prev[(current - d) & HashChains::kMask];
    }
    return best;
  }

  // `h` and `h3` carry a position's hashes from the search before it; the
  // careful loop, which may stop where no hash can be read, computes them
  // afresh.
  template <bool kCareful>
  uint32_t run(uint32_t pos, uint32_t stop, ItemSink& sinkOut) {
    ItemSink sink = sinkOut;
    uint16_t* const three = three_;
    const uint8_t* const buffer = buffer_;
    const uint32_t offset = offset_;
    const int shift4 = chains_.hashShift;
    const int shift3 = chains_.threeShift;
    const auto hash4 = [shift4](const uint8_t* p) { return HashChains::hash4(p, shift4); };
    const auto hash3 = [shift3](const uint8_t* p) { return HashChains::hash3(p, shift3); };
    // Links position p (which has four bytes of data) into the chains.
    const auto link = [&](uint32_t p) {
      const uint8_t* here = buffer + p;
      push(p + offset, hash4(here));
      three[hash3(here)] = static_cast<uint16_t>(p + offset);
    };
    const uint32_t maxChain = params_.maxChain;
    const uint32_t maxLazy = params_.maxLazy;
    uint32_t nice = std::min(params_.niceLength, kMaxMatch);
    uint32_t maxDistance = kMaxDistance;

    uint32_t linked = chains_.inserted;
    for (const uint32_t upTo = std::min(pos, linkEnd_); linked < upTo; ++linked) link(linked);
    uint32_t h = 0, h3 = 0;
    if (!kCareful) {
      h = hash4(buffer + pos);
      h3 = hash3(buffer + pos);
    }
    while (pos < stop) {
      const uint8_t* here = buffer + pos;
      if constexpr (kCareful) {
        if (pos >= linkEnd_) {
          // The input's last three bytes.
          sink.literal(here[0]);
          ++pos;
          continue;
        }
        h = hash4(here);
        h3 = hash3(here);
        nice = niceAt(pos);
        maxDistance = reachAt(pos);
      }
      uint32_t current = pos + offset;
      uint32_t candidate = push(current, h);
      const uint32_t threeCandidate = three[h3];
      three[h3] = static_cast<uint16_t>(current);
      uint32_t nextH = hash4(here + 1);
      __builtin_prefetch(&head_[nextH]);
      uint32_t nextH3 = hash3(here + 1);
      __builtin_prefetch(&three[nextH3]);
      uint32_t distance = 0;
      uint32_t length = walk(here, current, candidate, maxChain, kMinMatch - 1, nice,
                             maxDistance, &distance);
      // A three-byte match when the chains had nothing longer: the nearest
      // one, which pays at any distance in the window.
      if (length < kMinMatch) {
        const uint32_t d3 = (current - threeCandidate) & 0xFFFF;
        if (d3 - 1 < maxDistance && ((load32(here - d3) ^ load32(here)) & 0xFFFFFF) == 0) {
          length = kMinMatch;
          distance = d3;
        }
      }
      linked = pos + 1;
      if (length < kMinMatch) {
        sink.literal(here[0]);
        ++pos;
        h = nextH;
        h3 = nextH3;
        continue;
      }
      // Weighed against the matches one (and with kLookAhead 2, two)
      // bytes on. Every item starts before `stop`, so a match ends before
      // the bytes the caller holds back.
      for (uint32_t ahead = 1; length < maxLazy && ahead <= kLookAhead;) {
        const uint32_t next = pos + ahead;
        if (next >= stop) break;
        const uint8_t* nextHere = buffer + next;
        uint32_t nextNice = nice;
        uint32_t nextMaxDistance = maxDistance;
        if constexpr (kCareful) {
          if (next >= linkEnd_) break;
          nextH = hash4(nextHere);
          nextH3 = hash3(nextHere);
          nextNice = niceAt(next);
          nextMaxDistance = reachAt(next);
        }
        current = next + offset;
        candidate = push(current, nextH);
        three[nextH3] = static_cast<uint16_t>(current);
        nextH = hash4(nextHere + 1);
        __builtin_prefetch(&head_[nextH]);
        nextH3 = hash3(nextHere + 1);
        uint32_t nextDistance = 0;
        const uint32_t nextLength = walk(nextHere, current, candidate, (maxChain >> ahead) + 1,
                                         length - 1, nextNice, nextMaxDistance, &nextDistance);
        linked = next + 1;
        if (nextLength >= length &&
            worth(nextLength, nextDistance) > worth(length, distance) + kLaterMargin[ahead]) {
          for (; pos < next; ++pos) sink.literal(buffer[pos]);
          length = nextLength;
          distance = nextDistance;
          nice = nextNice;
          maxDistance = nextMaxDistance;
          ahead = 1;
        } else {
          ++ahead;
        }
      }
      // Lengths were found up to `nice`; one that reached it may go on.
      if (length == nice) {
        const uint32_t limit = kCareful ? std::min(end_ - pos, kMaxMatch) : kMaxMatch;
        length = matchLength(buffer + pos, buffer + pos - distance, limit);
      }
      sink.match(length, distance);
      const uint32_t matchEnd = pos + length;
      for (const uint32_t upTo = kCareful ? std::min(matchEnd, linkEnd_) : matchEnd; linked < upTo;
           ++linked) {
        link(linked);
      }
      pos = matchEnd;
      if (!kCareful) {
        h = hash4(buffer + pos);
        h3 = hash3(buffer + pos);
      }
    }
    chains_.inserted = linked;
    sinkOut = sink;
    return pos;
  }

  HashChains& chains_;
  uint32_t* head_;
  uint16_t* prev_;
  uint16_t* three_;
  const uint8_t* buffer_;
  uint32_t end_;
  uint32_t linkEnd_;  // positions before this have four bytes of data
  uint32_t offset_;
  const LazyParams& params_;
};

template <uint32_t kLookAhead>
uint32_t parseWith(HashChains& chains, const uint8_t* buffer, uint32_t pos, uint32_t stop,
                   uint32_t end, const LazyParams& params, ItemSink& sink) {
  return Loop<kLookAhead>(chains, buffer, end, params).parse(pos, stop, sink);
}

}  // namespace

uint32_t parseLazy(HashChains& chains, const uint8_t* buffer, uint32_t pos, uint32_t stop,
                   uint32_t end, const LazyParams& params, ItemSink& sink) {
  return params.lookAhead >= 2 ? parseWith<2>(chains, buffer, pos, stop, end, params, sink)
                               : parseWith<1>(chains, buffer, pos, stop, end, params, sink);
}

}  // namespace sfx::pack
