// Greedy parsing takes every match at once. Lazy parsing first weighs a
// match against those starting one or two bytes later, which often find a
// longer or closer match once a byte has been sent as a literal; the later
// searches only ask for longer matches than the one in hand, so they stop
// early. Every position passed is inserted, so the chains stay complete for
// the next chunk.
#include "pack/encoder/LazyParser.h"

#include <algorithm>
#include <bit>

namespace sfx::pack {
namespace {

uint32_t search(HashChains& chains, const uint8_t* buffer, uint32_t pos, uint32_t end,
                uint32_t chain, const LazyParams& params, uint32_t* distance) {
  uint32_t maxLength = end - pos;
  if (maxLength > kMaxMatch) maxLength = kMaxMatch;
  const uint32_t length = chains.longestMatch(buffer, pos, maxLength, chain, params.niceLength,
                                             kMinMatch - 1, params.farThree, distance);
  if (length < kMinMatch) return 0;
  return length;
}

// A match's rough value: three points a byte, less the bits its distance
// costs.
inline int worth(uint32_t length, uint32_t distance) {
  return 3 * static_cast<int>(length) - static_cast<int>(std::bit_width(distance));
}

}  // namespace

uint32_t parseLazy(HashChains& chains, const uint8_t* buffer, uint32_t pos, uint32_t stop,
                   uint32_t end, const LazyParams& params, std::vector<LzItem>& out) {
  if (!params.lazy) {
    while (pos < stop) {
      chains.insertUpTo(buffer, pos, end);
      uint32_t distance = 0;
      const uint32_t length = search(chains, buffer, pos, end, params.maxChain, params, &distance);
      if (length == 0) {
        out.push_back(LzItem::literal(buffer[pos]));
        ++pos;
      } else {
        out.push_back(LzItem::match(length, distance));
        pos += length;
      }
    }
    return pos;
  }

  // Lazy: a match found at pos is weighed against the matches that start
  // one (and with `lookAhead` 2, two) bytes later; a later one that is
  // worth more takes over and the bytes before it become literals. The later
  // searches only look for matches longer than the one in hand, which keeps
  // them short.
  while (pos < stop) {
    chains.insertUpTo(buffer, pos, end);
    uint32_t distance = 0;
    uint32_t length = search(chains, buffer, pos, end, params.maxChain, params, &distance);
    if (length == 0) {
      out.push_back(LzItem::literal(buffer[pos]));
      ++pos;
      continue;
    }
    for (uint32_t ahead = 1; length < params.maxLazy && ahead <= params.lookAhead;) {
      const uint32_t next = pos + ahead;
      if (next >= end) break;
      chains.insertUpTo(buffer, next, end);
      uint32_t maxLength = std::min(end - next, kMaxMatch);
      const uint32_t chain = length >= params.goodLength ? params.maxChain / 4 + 1 : params.maxChain;
      uint32_t nextDistance = 0;
      const uint32_t nextLength = chains.longestMatch(buffer, next, maxLength, chain,
                                                      params.niceLength, length + ahead - 1,
                                                      params.farThree, &nextDistance);
      if (nextLength > length + ahead - 1 &&
          worth(nextLength, nextDistance) > worth(length, distance) + 3 * static_cast<int>(ahead - 1)) {
        for (uint32_t k = 0; k < ahead; ++k) out.push_back(LzItem::literal(buffer[pos + k]));
        pos = next;
        length = nextLength;
        distance = nextDistance;
        ahead = 1;
      } else {
        ++ahead;
      }
    }
    out.push_back(LzItem::match(length, distance));
    pos += length;
  }
  return pos;
}

}  // namespace sfx::pack
