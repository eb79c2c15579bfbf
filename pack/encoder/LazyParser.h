// Lazy parsing over hash chains: the middle levels.
#pragma once

#include <cstdint>

#include "pack/encoder/HashChains.h"
#include "pack/encoder/ItemSink.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

struct LazyParams {
  uint32_t maxChain;    // candidates tried per search (half of them one byte on, a quarter two on)
  uint32_t niceLength;  // a match this long ends the search
  uint32_t maxLazy;     // a match this long is taken without looking further
  uint32_t lookAhead;   // how many later positions a match is weighed against: 1 or 2
  int hashBits = 16;    // the chains' heads: 2^hashBits
  int threeBits = 16;   // the 3-byte table: 2^threeBits entries
};

// Parses buffer[pos..stop) into items given to `sink`; matches may run on
// to `end`. Every item starts before `stop`, so the sink needs room for
// stop - pos items. Returns the position after the last item (at least
// `stop`).
uint32_t parseLazy(HashChains& chains, const uint8_t* buffer, uint32_t pos, uint32_t stop,
                   uint32_t end, const LazyParams& params, ItemSink& sink);

}  // namespace sfx::pack
