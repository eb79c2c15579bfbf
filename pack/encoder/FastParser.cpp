// The hot loop of the fastest levels, compiled once per table shape
// with everything it reads held in locals. A candidate is compared first at
// the four bytes that would make it longer than the best so far, which
// rejects most candidates with one load; the hash never has to be exact.
// Positions inside a long match are mostly left out of the table, since
// the bytes there were just seen and the match's end is what the next
// search most often needs.
#include "pack/encoder/FastParser.h"

#include "pack/encoder/MatchLength.h"

namespace sfx::pack {
namespace {

struct Found {
  uint32_t length;
  uint32_t distance;
};

template <int kWays>
class Loop {
 public:
  Loop(uint16_t* table, int hashBits, const FastParams& params, const uint8_t* buffer,
       uint32_t end)
      : table_(table), shift_(32 - hashBits), skipInsert_(params.skipInsert),
        nice_(params.niceLength), buffer_(buffer), end_(end) {}

  uint16_t* slotOf(uint32_t p) const {
    return table_ + ((load32(buffer_ + p) * 0x9E3779B1u) >> shift_) * kWays;
  }

  // Remembers p (whose four bytes may reach past the data: a stale hash only
  // costs a failed candidate).
  void insert(uint32_t p) const {
    uint16_t* slot = slotOf(p);
    if constexpr (kWays == 2) slot[1] = slot[0];
    slot[0] = static_cast<uint16_t>(p);
  }

  // The longest match at p of at least 4 bytes (length 0 if none), then
  // inserts p. p must have at least 4 bytes before `end`.
  Found search(uint32_t p) const {
    const uint32_t room = end_ - p;
    const uint32_t maxLength = room < kMaxMatch ? room : kMaxMatch;
    const uint8_t* here = buffer_ + p;
    uint16_t* slot = slotOf(p);
    // After a literal the next search is at p + 1: its slot loads meanwhile.
    __builtin_prefetch(slotOf(p + 1));
    Found best{3, 0};
    uint32_t tail = 0;
    const uint32_t nice = nice_ < maxLength ? nice_ : maxLength;
    for (int w = 0; w < kWays && best.length < nice; ++w) {
      const uint32_t distance = (p - slot[w]) & 0xFFFF;
      if (distance - 1 >= kMaxDistance || distance > p) break;
      const uint8_t* there = here - distance;
      if (tail + 4 > maxLength) break;
      if (load32(there + tail) != load32(here + tail) || load32(there) != load32(here)) continue;
      const uint32_t length = matchLength(here, there, maxLength);
      if (length > best.length) {
        best = {length, distance};
        tail = length >= 4 ? length - 3 : 0;
      }
    }
    if constexpr (kWays == 2) slot[1] = slot[0];
    slot[0] = static_cast<uint16_t>(p);
    if (best.distance == 0) best.length = 0;
    return best;
  }

  uint32_t run(uint32_t pos, uint32_t stop, LzItem*& item) const {
    while (pos < stop) {
      if (end_ - pos < 5) {
        *item++ = LzItem::literal(buffer_[pos]);
        ++pos;
        continue;
      }
      const Found m = search(pos);
      if (m.length == 0) {
        *item++ = LzItem::literal(buffer_[pos]);
        ++pos;
        continue;
      }
      *item++ = LzItem::match(m.length, m.distance);
      const uint32_t after = pos + m.length;
      const uint32_t last = end_ - 3;  // positions whose four bytes are all data
      if (m.length <= skipInsert_) {
        for (uint32_t p = pos + 1; p < after && p < last; ++p) insert(p);
      } else if (after <= last) {
        insert(after - 2);
        insert(after - 1);
      }
      pos = after;
    }
    return pos;
  }

 private:
  uint16_t* table_;
  int shift_;
  uint32_t skipInsert_, nice_;
  const uint8_t* buffer_;
  uint32_t end_;
};

template <int kWays>
uint32_t parseWith(uint16_t* table, const FastParams& params, const uint8_t* buffer, uint32_t pos,
                   uint32_t stop, uint32_t end, LzItem*& item) {
  return Loop<kWays>(table, params.hashBits, params, buffer, end).run(pos, stop, item);
}

}  // namespace

FastParser::FastParser(const FastParams& params)
    : params_(params),
      table_((size_t{1} << params.hashBits) * static_cast<size_t>(params.ways), 0) {}

uint32_t FastParser::parse(const uint8_t* buffer, uint32_t pos, uint32_t stop, uint32_t end,
                           std::vector<LzItem>& out) {
  // At most one item per byte (the last may run past `stop`): room is made
  // first and trimmed after, so the loop writes items without size checks.
  const size_t first = out.size();
  out.resize(first + (stop > pos ? stop - pos : 0));
  LzItem* item = out.data() + first;
  switch (params_.ways) {
    case 1: pos = parseWith<1>(table_.data(), params_, buffer, pos, stop, end, item); break;
    default: pos = parseWith<2>(table_.data(), params_, buffer, pos, stop, end, item); break;
  }
  out.resize(static_cast<size_t>(item - out.data()));
  return pos;
}

void FastParser::rebase(uint32_t delta) {
  // Distances are kept modulo 65,536: shifting each value with the
  // positions keeps them.
  for (uint16_t& v : table_) v = static_cast<uint16_t>(v - delta);
}

}  // namespace sfx::pack
