// One-step lazy evaluation: a match found at p is held back until p+1 has
// been searched; if p+1 offers a longer match, p becomes a literal. Greedy
// parsing takes every match at once. Both insert every position they pass,
// so the chains stay complete for the next chunk.
#include "pack/encoder/LazyParser.h"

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

  // Held-back match from the previous position (length 0: none; the byte
  // there is then still owed as a literal when `owed` is set).
  uint32_t heldLength = 0, heldDistance = 0;
  bool owed = false;
  while (pos < stop) {
    chains.insertUpTo(buffer, pos, end);
    uint32_t length = 0, distance = 0;
    if (heldLength < params.maxLazy) {
      const uint32_t chain = heldLength >= params.goodLength ? params.maxChain / 4 + 1
                                                              : params.maxChain;
      length = search(chains, buffer, pos, end, chain, params, &distance);
    }
    if (owed) {
      if (heldLength != 0 && heldLength >= length) {
        // The held match wins: it started at pos - 1.
        out.push_back(LzItem::match(heldLength, heldDistance));
        pos = pos - 1 + heldLength;
        owed = false;
        heldLength = 0;
        continue;
      }
      out.push_back(LzItem::literal(buffer[pos - 1]));
    }
    heldLength = length;
    heldDistance = distance;
    owed = true;
    ++pos;
  }
  if (owed) {
    if (heldLength != 0) {
      out.push_back(LzItem::match(heldLength, heldDistance));
      pos = pos - 1 + heldLength;
    } else {
      out.push_back(LzItem::literal(buffer[pos - 1]));
    }
  }
  return pos;
}

}  // namespace sfx::pack
