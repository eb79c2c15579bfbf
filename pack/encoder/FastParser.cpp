// The hot loop of the fastest level, compiled once per hash width with
// everything it reads held in locals. Each position's hash is computed once:
// the search at p computes p + 1's and starts loading its slot, which the
// next search (after a literal) then finds in cache. The main loop runs
// while a whole longest match fits before the data's end, so it checks no
// bounds; the last few hundred bytes take the careful path. Positions
// inside a long match are mostly left out of the table, since the bytes
// there were just seen and the match's end is what the next search most
// often needs.
#include "pack/encoder/FastParser.h"

#include <algorithm>
#include <cstring>

#include "pack/encoder/ItemSink.h"
#include "pack/encoder/MatchLength.h"

namespace sfx::pack {
namespace {

// Slots per hash value.
constexpr int kWays = 2;

class Loop {
 public:
  Loop(uint16_t* table, const FastParams& params, const uint8_t* buffer, uint32_t end)
      : table_(table), shift_(32 - params.hashBits), skipInsert_(params.skipInsert),
        nice_(std::clamp<uint32_t>(params.niceLength, 8, kMaxMatch)), buffer_(buffer),
        end_(end) {}

  uint32_t hashAt(uint32_t p) const { return (load32(buffer_ + p) * 0x9E3779B1u) >> shift_; }

  // Remembers p in the slot of hash h.
  void insert(uint32_t h, uint32_t p) const {
    uint16_t* slot = table_ + h * kWays;
    slot[1] = slot[0];
    slot[0] = static_cast<uint16_t>(p);
  }

  // The longest match at p, in hash slot h, of at least 4 bytes and at most
  // maxLength (0 if none), then inserts p. Candidates come back as the
  // distance (p - value) mod 65,536; one farther than the window or than the
  // buffer's start is skipped, and every other has its bytes compared.
  uint32_t search(uint32_t h, uint32_t p, uint32_t maxLength, uint32_t* distance) const {
    uint16_t* slot = table_ + h * kWays;
    const uint8_t* here = buffer_ + p;
    const uint32_t reach = p < kMaxDistance ? p : kMaxDistance;
    const uint32_t first = load32(here);
    // Both candidates are tested before anything branches on them, so a
    // position with no match (the most common case) costs one hard-to-
    // predict branch, not one per candidate. An unusable candidate is
    // pointed at `here` itself to keep its load inside the buffer.
    const uint32_t d0 = (p - slot[0]) & 0xFFFF;
    const bool usable0 = d0 - 1 < reach;
    const bool found0 = usable0 & (load32(here - (usable0 ? d0 : 0)) == first);
    const uint32_t d1 = (p - slot[1]) & 0xFFFF;
    const bool usable1 = d1 - 1 < reach;
    const bool found1 = usable1 & (load32(here - (usable1 ? d1 : 0)) == first);
    slot[1] = slot[0];
    slot[0] = static_cast<uint16_t>(p);
    if (!(found0 | found1)) return 0;
    uint32_t best = 0;
    if (found0) {
      best = matchLength(here, here - d0, maxLength);
      *distance = d0;
    }
    if (found1 && best < maxLength) {
      const uint32_t length = matchLength(here, here - d1, maxLength);
      if (length > best) {
        best = length;
        *distance = d1;
      }
    }
    return best;
  }

  // After a match [p, after): the positions inside it go into the table
  // (all of a short one, the last two of a long one). Only positions whose
  // four bytes lie before `limit` are inserted.
  void insertMatch(uint32_t p, uint32_t after, uint32_t limit) const {
    if (after - p <= skipInsert_) {
      for (uint32_t q = p + 1; q < after && q < limit; ++q) insert(hashAt(q), q);
    } else if (after <= limit) {
      insert(hashAt(after - 2), after - 2);
      insert(hashAt(after - 1), after - 1);
    }
  }

  uint32_t run(uint32_t pos, uint32_t stop, ItemSink& sink) const {
    // The hot loop needs 65,535 bytes of buffer behind it (any distance the
    // table can give is then readable) and room for a longest match and the
    // next hash ahead of it; the careful loop takes the rest.
    const uint32_t safe = end_ > kMaxMatch + 8 ? end_ - kMaxMatch - 8 : 0;
    const uint32_t hotStop = stop < safe ? stop : safe;
    constexpr uint32_t kHotStart = 0xFFFF;
    pos = runCareful(pos, stop < kHotStart ? stop : kHotStart, sink);
    if (pos < hotStop) {
      switch (32 - shift_) {
        case 14: pos = runHot<14>(pos, hotStop, sink); break;
        case 15: pos = runHot<15>(pos, hotStop, sink); break;
        case 16: pos = runHot<16>(pos, hotStop, sink); break;
        default: break;
      }
    }
    return runCareful(pos, stop, sink);
  }

 private:
  // The hot loop: the table's shape and the hash are constants, and what
  // it updates lives in locals, so a literal costs a few dozen
  // instructions. Both candidates are tested before anything branches on
  // them: a position with no match (the most common case) costs one
  // hard-to-predict branch, not one per candidate. A candidate farther than
  // the window is read (the 65,535 bytes behind are buffer) and dropped.
  template <int kHashBits>
  uint32_t runHot(uint32_t pos, uint32_t stop, ItemSink& sinkOut) const {
    constexpr int kShift = 32 - kHashBits;
    const auto hash = [](const uint8_t* p) { return (load32(p) * 0x9E3779B1u) >> kShift; };
    ItemSink sink = sinkOut;
    uint16_t* __restrict const table = table_;
    const uint8_t* const buffer = buffer_;
    const uint32_t nice = nice_;
    const uint32_t skipInsert = skipInsert_;
    uint32_t h = hash(buffer + pos);
    while (pos < stop) {
      const uint8_t* here = buffer + pos;
      const uint32_t next = hash(here + 1);
      __builtin_prefetch(table + next * kWays);
      uint16_t* slot = table + h * kWays;
      const uint32_t first = load32(here);
      const uint32_t d0 = (pos - slot[0]) & 0xFFFF;
      const uint32_t found0 = (d0 - 1 < kMaxDistance) & (load32(here - d0) == first);
      const uint32_t d1 = (pos - slot[1]) & 0xFFFF;
      const uint32_t found1 = (d1 - 1 < kMaxDistance) & (load32(here - d1) == first);
      slot[1] = slot[0];
      slot[0] = static_cast<uint16_t>(pos);
      if ((found0 | found1) == 0) {
        sink.literal(here[0]);
        ++pos;
        h = next;
        continue;
      }
      uint32_t length, distance;
      {
        // Most matches end within their first eight bytes: both candidates'
        // lengths up to eight come from one XOR each, and only a match of
        // eight or more goes on to the full comparison.
        uint64_t w, a, b;
        std::memcpy(&w, here, 8);
        std::memcpy(&a, here - d0, 8);
        std::memcpy(&b, here - d1, 8);
        const uint64_t x0 = found0 ? (w ^ a) : 1;
        const uint64_t x1 = found1 ? (w ^ b) : 1;
        const uint32_t l0 = x0 ? static_cast<uint32_t>(__builtin_ctzll(x0)) >> 3 : 8;
        const uint32_t l1 = x1 ? static_cast<uint32_t>(__builtin_ctzll(x1)) >> 3 : 8;
        if ((l0 | l1) < 8) {
          length = l1 > l0 ? l1 : l0;
          distance = l1 > l0 ? d1 : d0;
        } else {
          length = 0, distance = 0;
          if (l0 == 8) {
            length = 8 + matchLength(here + 8, here - d0 + 8, nice - 8);
            distance = d0;
          }
          if (l1 == 8 && length < nice) {
            const uint32_t other = 8 + matchLength(here + 8, here - d1 + 8, nice - 8);
            if (other > length) length = other, distance = d1;
          }
        }
      }
      if (length == nice) length = matchLength(here, here - distance, kMaxMatch);
      sink.match(length, distance);
      const uint32_t after = pos + length;
      if (length <= skipInsert) {
        for (uint32_t q = pos + 1; q < after; ++q) insertAt(table + hash(buffer + q) * kWays, q);
      } else {
        insertAt(table + hash(buffer + after - 2) * kWays, after - 2);
        insertAt(table + hash(buffer + after - 1) * kWays, after - 1);
      }
      pos = after;
      h = hash(buffer + pos);
    }
    sinkOut = sink;
    return pos;
  }

  static void insertAt(uint16_t* slot, uint32_t p) {
    slot[1] = slot[0];
    slot[0] = static_cast<uint16_t>(p);
  }

  // The general loop, with every bound checked: the stream's first bytes and
  // its last few hundred.
  uint32_t runCareful(uint32_t pos, uint32_t stop, ItemSink& sink) const {
    while (pos < stop) {
      const uint32_t room = end_ - pos;
      if (room < 5) {
        sink.literal(buffer_[pos]);
        ++pos;
        continue;
      }
      uint32_t distance = 0;
      const uint32_t length = search(hashAt(pos), pos, room < kMaxMatch ? room : kMaxMatch, &distance);
      if (length < 4) {
        sink.literal(buffer_[pos]);
        ++pos;
        continue;
      }
      sink.match(length, distance);
      insertMatch(pos, pos + length, end_ - 3);
      pos += length;
    }
    return pos;
  }

  uint16_t* table_;
  int shift_;
  uint32_t skipInsert_, nice_;
  const uint8_t* buffer_;
  uint32_t end_;
};

}  // namespace

FastParser::FastParser(const FastParams& params)
    : params_(params), table_((size_t{1} << params.hashBits) * kWays, 0) {}

uint32_t FastParser::parse(const uint8_t* buffer, uint32_t pos, uint32_t stop, uint32_t end,
                           ItemSink& sink) {
  return Loop(table_.data(), params_, buffer, end).run(pos, stop, sink);
}

void FastParser::rebase(uint32_t delta) {
  // Distances are kept modulo 65,536: shifting each value with the
  // positions keeps them.
  for (uint16_t& v : table_) v = static_cast<uint16_t>(v - delta);
}

}  // namespace sfx::pack
