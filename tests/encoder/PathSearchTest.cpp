// The near-optimal parse's shortest-path search, both loops against a
// plain reference: every length of every match, with a chunk's end that
// cuts matches short.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pack/encoder/PathSearch.h"

namespace sfx::pack {
namespace {

struct Chunk {
  std::vector<uint8_t> bytes;
  std::vector<Match> matches{Match{0, 0}};  // the spare entry before the first
  std::vector<uint32_t> start;
  SymbolPrices prices;
};

// Positions with no match, with one, and with up to 16 of rising lengths
// (short ranges between them and long ones), any distance, up to the
// chunk's end; prices in whole and fractional bits.
Chunk randomChunk(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Chunk c;
  for (uint32_t i = 0; i < n; ++i) {
    c.bytes.push_back(static_cast<uint8_t>(rng() % 8));
    c.start.push_back(static_cast<uint32_t>(c.matches.size()));
    const uint32_t room = n - i;
    uint32_t length = 2;
    for (uint32_t k = rng() % 17; k > 0 && length < room && length < kMaxMatch; --k) {
      length += 1 + (rng() % 4 != 0 ? rng() % 6 : rng() % 80);
      length = std::min({length, room, kMaxMatch});
      const uint32_t distance = 1 + rng() % 32767;
      c.matches.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
    }
  }
  c.start.push_back(static_cast<uint32_t>(c.matches.size()));
  for (uint32_t& p : c.prices.literal) p = 16 + rng() % 240;
  for (uint32_t s = 0; s < 16; ++s) c.prices.slot[s] = 16 + rng() % 240 + slotExtraBits(s) * 16;
  for (int s = 0; s < kLengthSymbols; ++s) c.prices.length[s] = 16 + rng() % 240;
  return c;
}

// The cheapest way from each position to `to`, by trying every choice.
std::vector<uint32_t> reference(const Chunk& c, uint32_t from, uint32_t to) {
  std::vector<uint32_t> cost(to + 1, 0);
  for (uint32_t i = to; i-- > from;) {
    uint32_t best = c.prices.literal[c.bytes[i]] + cost[i + 1];
    for (uint32_t k = c.start[i]; k < c.start[i + 1]; ++k) {
      const Match m = c.matches[k];
      const uint32_t slot = c.prices.slot[distanceSlot(m.distance)];
      for (uint32_t length = kMinMatch; length <= std::min<uint32_t>(m.length, to - i); ++length) {
        best = std::min(best, slot + c.prices.length[length - kMinMatch] + cost[i + length]);
      }
    }
    cost[i] = best;
  }
  return cost;
}

TEST(PathSearch, BothLoopsFindTheCheapestPathAndChooseOnIt) {
  std::vector<LoopPath> loops = {LoopPath::kPlain};
  if (widePathAvailable()) loops.push_back(LoopPath::kWide);
  const uint32_t n = 4000;
  const Chunk c = randomChunk(n, 7);
  // The whole chunk, and a stretch whose end cuts the matches before it.
  for (const auto& [from, to] : {std::pair{0u, n}, std::pair{1000u, 2500u}}) {
    const std::vector<uint32_t> expected = reference(c, from, to);
    for (const LoopPath loop : loops) {
      SCOPED_TRACE(testing::Message() << from << ".." << to
                                      << (loop == LoopPath::kWide ? " wide" : " plain"));
      std::vector<uint32_t> cost(to + 1 + 8, 12345), choice(to, 0);
      searchPath(c.bytes.data(), {c.matches.data(), c.start.data()}, from, to, c.prices,
                 cost.data(), choice.data(), loop);
      for (uint32_t i = from; i <= to; ++i) ASSERT_EQ(cost[i], expected[i]) << "at " << i;
      // Each choice is one the position has, and it costs what was found.
      for (uint32_t i = from; i < to; ++i) {
        const uint32_t length = choice[i] & 0xFFFF, value = choice[i] >> 16;
        if (length == 0) {
          ASSERT_EQ(value, c.bytes[i]);
          ASSERT_EQ(cost[i], c.prices.literal[value] + cost[i + 1]) << "at " << i;
          continue;
        }
        ASSERT_GE(length, kMinMatch);
        ASSERT_LE(length, to - i);
        bool offered = false;
        for (uint32_t k = c.start[i]; k < c.start[i + 1]; ++k) {
          offered |= c.matches[k].distance == value && c.matches[k].length >= length;
        }
        ASSERT_TRUE(offered) << "at " << i;
        ASSERT_EQ(cost[i], c.prices.slot[distanceSlot(value)] +
                               c.prices.length[length - kMinMatch] + cost[i + length])
            << "at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace sfx::pack
