// The shortest-path search of the near-optimal parse: for each position of a
// stretch, walking backwards, the cheapest way to the stretch's end, as a
// literal or as a match of any length up to the longest one found there.
#pragma once

#include <cstdint>

#include "pack/encoder/BinaryTrees.h"
#include "pack/encoder/LoopPath.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

// Prices of the symbols in 1/16 bits.
struct SymbolPrices {
  static constexpr uint32_t kScale = 16;
  uint32_t literal[256];
  uint32_t slot[16];  // the slot's code plus its extra bits
  // Eight spare entries behind the lengths: the vector loop reads whole
  // groups of eight lengths and ignores those past a match's own.
  uint32_t length[kLengthSymbols + 8] = {};
};

// The matches found at each position of a chunk: position i has
// matches[start[i] .. start[i + 1]), rising in length, none reaching past
// the chunk's end. matches[start[i] - 1] must be readable.
struct ChunkMatches {
  const Match* matches;
  const uint32_t* start;
};

// Searches chunk positions [from, to) of `bytes`. Fills cost[i] (the price
// from i to `to`; cost[to] is 0) and choice[i] (the item taken at i, as its
// bits: length, then the distance or the byte above). `cost` needs eight
// spare entries behind cost[to]. Both loops find the same prices; where two
// choices cost the same, they may take different ones.
void searchPath(const uint8_t* bytes, const ChunkMatches& found, uint32_t from, uint32_t to,
                const SymbolPrices& prices, uint32_t* cost, uint32_t* choice,
                LoopPath path = LoopPath::kAuto);

bool widePathAvailable();  // AVX2

}  // namespace sfx::pack
