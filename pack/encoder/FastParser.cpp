// The hot loop of the fastest levels. A candidate is accepted only when its
// first four bytes equal the current ones, so the hash never has to be
// exact; positions inside a long match are mostly left out of the table,
// since the bytes there were just seen and the match's end is what the next
// search most often needs. The loop is compiled once per table shape, with
// everything it reads held in locals.
#include "pack/encoder/FastParser.h"

#include "pack/encoder/MatchLength.h"

namespace sfx::pack {
namespace {

template <int kWays>
uint32_t parseWith(uint32_t* table, int hashShift, uint32_t skipInsert, const uint8_t* buffer,
                   uint32_t pos, uint32_t stop, uint32_t end, LzItem* item, LzItem** itemEnd) {
  constexpr uint32_t kNone = UINT32_MAX;
  auto slotOf = [=](uint32_t v) { return table + ((v * 0x9E3779B1u) >> hashShift) * kWays; };
  // Remembers p (whose four bytes may reach past the data: a stale hash only
  // costs a failed candidate).
  auto insert = [=](uint32_t p) {
    uint32_t* slot = slotOf(load32(buffer + p));
    if constexpr (kWays == 2) slot[1] = slot[0];
    slot[0] = p;
  };
  // The next position's slot is found and fetched while this one is
  // searched: after a literal it is needed at once.
  uint32_t v = load32(buffer + pos);
  uint32_t* slot = slotOf(v);
  while (pos < stop) {
    const uint32_t room = end - pos;
    if (room < 4) {
      *item++ = LzItem::literal(buffer[pos]);
      ++pos;
      v = load32(buffer + pos);
      slot = slotOf(v);
      continue;
    }
    const uint8_t* here = buffer + pos;
    const uint32_t nextV = load32(here + 1);
    uint32_t* const nextSlot = slotOf(nextV);
    __builtin_prefetch(nextSlot);
    uint32_t bestLength = 0, bestDistance = 0;
    const uint32_t maxLength = room < kMaxMatch ? room : kMaxMatch;
    for (int w = 0; w < kWays; ++w) {
      const uint32_t candidate = slot[w];
      if (candidate == kNone || pos - candidate > kMaxDistance) break;
      const uint8_t* there = buffer + candidate;
      if (load32(there) != v) continue;
      const uint32_t length = 4 + matchLength(here + 4, there + 4, maxLength - 4);
      if (length > bestLength) bestLength = length, bestDistance = pos - candidate;
    }
    if constexpr (kWays == 2) slot[1] = slot[0];
    slot[0] = pos;
    if (bestLength == 0) {
      *item++ = LzItem::literal(*here);
      ++pos;
      v = nextV;
      slot = nextSlot;
      continue;
    }
    *item++ = LzItem::match(bestLength, bestDistance);
    const uint32_t next = pos + bestLength;
    if (bestLength <= skipInsert) {
      for (uint32_t p = pos + 1; p < next; ++p) insert(p);
    } else {
      insert(pos + 1);
      insert(next - 2);
      insert(next - 1);
    }
    pos = next;
    v = load32(buffer + pos);
    slot = slotOf(v);
  }
  *itemEnd = item;
  return pos;
}

}  // namespace

FastParser::FastParser(const FastParams& params)
    : params_(params),
      hashShift_(32 - params.hashBits),
      table_((size_t{1} << params.hashBits) * static_cast<size_t>(params.ways), kNone) {}

uint32_t FastParser::parse(const uint8_t* buffer, uint32_t pos, uint32_t stop, uint32_t end,
                           std::vector<LzItem>& out) {
  // At most one item per byte (the last may run past `stop`): room is made
  // first and trimmed after, so the loop writes items without size checks.
  const size_t first = out.size();
  out.resize(first + (stop > pos ? stop - pos : 0));
  LzItem* itemEnd = nullptr;
  if (params_.ways == 2) {
    pos = parseWith<2>(table_.data(), hashShift_, params_.skipInsert, buffer, pos, stop, end,
                       out.data() + first, &itemEnd);
  } else {
    pos = parseWith<1>(table_.data(), hashShift_, params_.skipInsert, buffer, pos, stop, end,
                       out.data() + first, &itemEnd);
  }
  out.resize(static_cast<size_t>(itemEnd - out.data()));
  return pos;
}

void FastParser::rebase(uint32_t delta) {
  for (uint32_t& v : table_) v = (v != kNone && v >= delta) ? v - delta : kNone;
}

}  // namespace sfx::pack
