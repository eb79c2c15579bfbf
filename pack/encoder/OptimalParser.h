// Near-optimal parsing for the top levels: every match the binary trees
// report for a chunk is kept, and the chunk is parsed by a shortest-path
// search over the bit costs of the current codes, repeated with the codes
// that the previous parse produced; blocks are cut between the passes and
// each block then refines its own codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/encoder/BinaryTrees.h"
#include "pack/encoder/LzFormat.h"
#include "pack/encoder/PathSearch.h"

namespace sfx::pack {

struct OptimalParams {
  uint32_t maxDepth;    // tree nodes visited per position
  uint32_t niceLength;  // a match this long ends the search and is skipped over
  int chunkPasses;      // parses priced by the whole chunk's counts
  int blockPasses;      // parses priced by each block's counts (then one by its codes)
  size_t splitUnit;     // block cuts fall on multiples of this many items
  int splitRounds;      // rounds of cutting blocks and refining them
  int roughPasses;      // of the chunk's passes, the first ones weigh each position's longest match alone
};

class OptimalParser {
 public:
  explicit OptimalParser(const OptimalParams& params);

  // Parses buffer[pos, stop): all positions are searched with lookahead up
  // to `end`, but no match reaches past `stop`. Replaces `items` with the
  // items and `blockEnds` with the item index after each block.
  void parse(const uint8_t* buffer, uint32_t pos, uint32_t stop, uint32_t end,
             std::vector<LzItem>& items, std::vector<size_t>& blockEnds);

  void rebase(uint32_t delta) { trees_.rebase(delta); }

 private:
  void findMatches(const uint8_t* buffer, uint32_t pos, uint32_t stop, uint32_t end);
  void greedy(const uint8_t* buffer, uint32_t pos, uint32_t from, uint32_t to,
              std::vector<LzItem>& out) const;
  void refineBlocks(const uint8_t* buffer, uint32_t pos, const std::vector<LzItem>& parsed,
                    const std::vector<size_t>& cuts, std::vector<LzItem>& items,
                    std::vector<size_t>& blockEnds);
  void roughPath(const uint8_t* buffer, uint32_t pos, uint32_t n, const SymbolPrices& prices,
                 std::vector<LzItem>& out);
  void shortestPath(const uint8_t* buffer, uint32_t pos, uint32_t from, uint32_t to,
                    const SymbolPrices& prices, std::vector<LzItem>& out);

  OptimalParams params_;
  BinaryTrees trees_;
  // Matches of chunk position i: matches_[matchStart_[i] .. matchStart_[i+1]),
  // rising in length.
  std::vector<uint32_t> matchStart_;
  std::vector<Match> matches_;
  std::vector<uint32_t> pathCost_;
  std::vector<uint32_t> pathChoice_;  // an item's length, and its distance or byte above
};

}  // namespace sfx::pack
