// The chunk's matches are found once and reused by every pass. A pass walks
// the chunk backwards: the cost to the end from position i is the cheapest
// of a literal or, for each length up to the longest match, the cheapest
// match that reaches it (a match serves every shorter length at its
// distance). Each pass prices the symbols by how often the previous pass
// used them, so the passes converge on a parse that suits its own codes.
// Blocks are cut after the chunk-wide passes and refined separately, the
// last pass of a block priced by the block's real code lengths; of each
// block's passes the smallest is kept.
#include "pack/encoder/OptimalParser.h"

#include <algorithm>
#include <cmath>

#include "pack/encoder/BlockSplitter.h"
#include "pack/encoder/BlockWriter.h"
#include "pack/encoder/CodeLengths.h"

namespace sfx::pack {

namespace {

// An unused symbol counts as half an occurrence; prices stay within 1 to 16
// bits, the range of real codes.
uint32_t share(uint32_t count, double total) {
  const double f = count != 0 ? count : 0.5;
  const double bits = std::clamp(std::log2((total < 1 ? 1 : total) / f), 1.0, 16.0);
  return static_cast<uint32_t>(bits * SymbolPrices::kScale + 0.5);
}

// Prices from the symbols' shares of the counts (-log2 p, in fractions of a
// bit). Steadier than code lengths while the parse still moves.
SymbolPrices pricesFromShares(const SymbolCounts& counts) {
  SymbolPrices c;
  double mainTotal = 1, lengthTotal = 0;  // the end-of-block mark
  for (int s = 0; s < kMainSymbols; ++s) mainTotal += counts.main[s];
  for (int s = 0; s < kLengthSymbols; ++s) lengthTotal += counts.length[s];
  for (int s = 0; s < 256; ++s) c.literal[s] = share(counts.main[s], mainTotal);
  for (uint32_t s = 0; s < 16; ++s) {
    c.slot[s] = share(counts.main[256 + s], mainTotal) + slotExtraBits(s) * SymbolPrices::kScale;
  }
  for (int s = 0; s < kLengthSymbols; ++s) c.length[s] = share(counts.length[s], lengthTotal);
  return c;
}

uint32_t longest(const uint8_t* lengths, int n) {
  uint32_t m = 0;
  for (int s = 0; s < n; ++s) m = std::max<uint32_t>(m, lengths[s]);
  return m;
}

uint32_t price(uint8_t length, uint32_t unused) {
  return (length != 0 ? length : unused) * SymbolPrices::kScale;
}

// Prices from the code lengths these counts give: what the block will
// really pay, for the last pass.
SymbolPrices pricesFromCodes(const SymbolCounts& counts) {
  SymbolPrices c;
  BlockCodes codes;
  buildBlockCodes(counts, codes);
  // A symbol the last parse did not use is priced a little above the
  // longest code, so the next parse may still take it when it pays.
  const uint32_t mainUnused = longest(codes.mainLengths, kMainSymbols) + 1;
  const uint32_t lengthUnused = longest(codes.lengthLengths, kLengthSymbols) + 1;
  for (int s = 0; s < 256; ++s) c.literal[s] = price(codes.mainLengths[s], mainUnused);
  for (uint32_t s = 0; s < 16; ++s) {
    c.slot[s] = price(codes.mainLengths[256 + s], mainUnused) +
                slotExtraBits(s) * SymbolPrices::kScale;
  }
  for (int s = 0; s < kLengthSymbols; ++s) {
    c.length[s] = price(codes.lengthLengths[s], lengthUnused);
  }
  return c;
}

}  // namespace

OptimalParser::OptimalParser(const OptimalParams& params) : params_(params), trees_(16) {}

constexpr uint32_t kMaxKept = 16;  // matches kept per position

void OptimalParser::findMatches(const uint8_t* buffer, uint32_t pos, uint32_t stop,
                                uint32_t end) {
  const uint32_t n = stop - pos;
  matchStart_.resize(n + 1);
  // The trees write each position's matches straight into the list, which
  // keeps room for the most one position can have. Entry 0 is a spare, so
  // that every position's first match has one before it to read.
  size_t used = 1;
  if (matches_.size() < used + kMaxMatch) matches_.resize(used + kMaxMatch);
  uint32_t skipUntil = 0;
  for (uint32_t i = 0; i < n; ++i) {
    matchStart_[i] = static_cast<uint32_t>(used);
    if (i < skipUntil) {
      // Inside a long match: keep the trees complete, record nothing.
      trees_.advance(buffer, pos + i, end, params_.maxDepth, params_.niceLength, nullptr);
      continue;
    }
    if (matches_.size() - used < kMaxMatch) matches_.resize(2 * matches_.size());
    Match* found = matches_.data() + used;
    uint32_t count =
        trees_.advance(buffer, pos + i, end, params_.maxDepth, params_.niceLength, found);
    if (count == 0) continue;
    const uint32_t longest = found[count - 1].length;
    if (longest >= params_.niceLength) skipUntil = i + longest;
    // Memory stays bounded: of very many matches, the shortest few and the
    // longest ones are kept. Dropping one in between is safe, since a longer
    // match also serves the shorter lengths.
    if (count > kMaxKept) {
      std::copy(found + count - (kMaxKept - kMaxKept / 4), found + count, found + kMaxKept / 4);
      count = kMaxKept;
    }
    const uint32_t room = n - i;
    if (longest >= room) {
      // Near the chunk's end: no match may run past it.
      uint32_t kept = 0;
      for (uint32_t k = 0; k < count; ++k) {
        Match m = found[k];
        if (m.length > room) m.length = static_cast<uint16_t>(room);
        if (m.length < kMinMatch) break;
        found[kept++] = m;
        if (m.length == room) break;
      }
      count = kept;
    }
    used += count;
  }
  matchStart_[n] = static_cast<uint32_t>(used);
}

void OptimalParser::greedy(const uint8_t* buffer, uint32_t pos, uint32_t from, uint32_t to,
                           std::vector<LzItem>& out) const {
  for (uint32_t i = from; i < to;) {
    const uint32_t first = matchStart_[i], last = matchStart_[i + 1];
    if (first < last && matches_[last - 1].length <= to - i) {
      const Match m = matches_[last - 1];
      out.push_back(LzItem::match(m.length, m.distance));
      i += m.length;
    } else {
      out.push_back(LzItem::literal(buffer[pos + i]));
      ++i;
    }
  }
}

namespace {

// Appends the items a path search chose from `from` to `to`; `choice` is
// indexed by chunk position and holds each pick as an item's bits (length,
// then distance or byte above).
void followPath(const uint32_t* choice, uint32_t from, uint32_t to, std::vector<LzItem>& out) {
  for (uint32_t i = from; i < to;) {
    const LzItem item = LzItem::match(choice[i] & 0xFFFF, choice[i] >> 16);
    out.push_back(item);
    i += item.isLiteral() ? 1 : item.length;
  }
}

}  // namespace

// A cheap first parse, for the counts that price the next: a position
// either takes a literal or its longest match whole.
void OptimalParser::roughPath(const uint8_t* buffer, uint32_t pos, uint32_t n,
                              const SymbolPrices& prices, std::vector<LzItem>& out) {
  pathCost_.resize(n + 1);
  pathChoice_.resize(n + 1);
  uint32_t* cost = pathCost_.data();
  uint32_t* choice = pathChoice_.data();
  const uint8_t* bytes = buffer + pos;
  const uint32_t* lengthCost = prices.length - kMinMatch;
  const uint32_t* matchStart = matchStart_.data();
  cost[n] = 0;
  for (uint32_t i = n; i-- > 0;) {
    const uint8_t literal = bytes[i];
    uint32_t best = prices.literal[literal] + cost[i + 1];
    uint32_t pick = uint32_t{literal} << 16;
    if (matchStart[i + 1] > matchStart[i]) {
      // No match runs past the chunk's end: findMatches cut them there.
      const Match m = matches_[matchStart[i + 1] - 1];
      const uint32_t c =
          prices.slot[distanceSlot(m.distance)] + lengthCost[m.length] + cost[i + m.length];
      const bool better = c < best;
      best = better ? c : best;
      pick = better ? (uint32_t{m.distance} << 16 | m.length) : pick;
    }
    cost[i] = best;
    choice[i] = pick;
  }
  followPath(choice, 0, n, out);
}

void OptimalParser::shortestPath(const uint8_t* buffer, uint32_t pos, uint32_t from, uint32_t to,
                                 const SymbolPrices& prices, std::vector<LzItem>& out) {
  pathCost_.resize(to - from + 1 + 8);  // eight spare for the search
  pathChoice_.resize(to - from + 1);
  uint32_t* cost = pathCost_.data() - from;  // indexed by chunk position
  uint32_t* choice = pathChoice_.data() - from;
  searchPath(buffer + pos, {matches_.data(), matchStart_.data()}, from, to, prices, cost, choice);
  followPath(choice, from, to, out);
}

void OptimalParser::refineBlocks(const uint8_t* buffer, uint32_t pos,
                                 const std::vector<LzItem>& parsed,
                                 const std::vector<size_t>& cuts, std::vector<LzItem>& items,
                                 std::vector<size_t>& blockEnds) {
  size_t first = 0;
  uint32_t from = 0;
  std::vector<LzItem> trial;
  for (size_t cut : cuts) {
    uint32_t to = from;
    for (size_t k = first; k < cut; ++k) to += parsed[k].isLiteral() ? 1 : parsed[k].length;
    // Each pass prices symbols by the previous pass's codes; the smallest
    // parse is kept.
    std::vector<LzItem> bestItems(parsed.begin() + first, parsed.begin() + cut);
    SymbolCounts counts;
    counts.add(bestItems.data(), bestItems.size());
    uint64_t bestBits = blockBits(counts);
    // The passes price by shares; one more prices by the real codes.
    for (int pass = 0; pass <= params_.blockPasses; ++pass) {
      const SymbolPrices prices = pass < params_.blockPasses ? pricesFromShares(counts)
                                                            : pricesFromCodes(counts);
      trial.clear();
      shortestPath(buffer, pos, from, to, prices, trial);
      counts = SymbolCounts();
      counts.add(trial.data(), trial.size());
      const uint64_t bits = blockBits(counts);
      if (bits < bestBits) {
        bestBits = bits;
        bestItems.swap(trial);
      }
    }
    items.insert(items.end(), bestItems.begin(), bestItems.end());
    blockEnds.push_back(items.size());
    first = cut;
    from = to;
  }
}

void OptimalParser::parse(const uint8_t* buffer, uint32_t pos, uint32_t stop, uint32_t end,
                          std::vector<LzItem>& items, std::vector<size_t>& blockEnds) {
  items.clear();
  blockEnds.clear();
  const uint32_t n = stop - pos;
  if (n == 0) {
    blockEnds.push_back(0);
    return;
  }
  findMatches(buffer, pos, stop, end);

  std::vector<LzItem> parsed;
  greedy(buffer, pos, 0, n, parsed);
  for (int pass = 0; pass < params_.chunkPasses; ++pass) {
    SymbolCounts counts;
    counts.add(parsed.data(), parsed.size());
    const SymbolPrices prices = pricesFromShares(counts);
    parsed.clear();
    if (pass < params_.roughPasses) {
      roughPath(buffer, pos, n, prices, parsed);
    } else {
      shortestPath(buffer, pos, 0, n, prices, parsed);
    }
  }

  // Cut, refine each block with its own codes, and cut again where the
  // refined parse suggests other boundaries.
  for (int round = 0; round < params_.splitRounds; ++round) {
    const std::vector<size_t> cuts = splitBlocks(parsed.data(), parsed.size(), params_.splitUnit, true);
    refineBlocks(buffer, pos, parsed, cuts, items, blockEnds);
    if (round + 1 < params_.splitRounds) {
      parsed.swap(items);
      items.clear();
      blockEnds.clear();
    }
  }
}

}  // namespace sfx::pack
