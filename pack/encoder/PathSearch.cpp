// Any match serves every length up to its own, so the lengths between two
// reported matches go to the cheapest distance among the matches that reach
// them: each position walks its matches from the longest down, keeping the
// cheapest distance seen, and weighs every length of the range the match
// adds. Most ranges are a few lengths long, one after another; the plain
// loop weighs them one at a time, the vector loop eight at a time, with one
// reduction across the lanes per position.
#include "pack/encoder/PathSearch.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace sfx::pack {
namespace {

// min over l in [from, to] of a[l] + b[l]. The sums stay far below 2^31,
// so they are compared as signed values, which SSE2 can do.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
uint32_t minimumSum(const uint32_t* a, const uint32_t* b, uint32_t from, uint32_t to) {
  const int32_t* x = reinterpret_cast<const int32_t*>(a + from);
  const int32_t* y = reinterpret_cast<const int32_t*>(b + from);
  const size_t n = size_t{to} - from + 1;
  int32_t m = INT32_MAX;
  for (size_t l = 0; l < n; ++l) {
    const int32_t v = x[l] + y[l];
    m = v < m ? v : m;
  }
  return static_cast<uint32_t>(m);
}

// The walk down a position's matches, from the longest: each match adds
// the lengths above the next shorter one (up to the room left), at the
// cheapest distance among the matches seen so far.
struct MatchWalk {
  uint32_t cheapSlot = UINT32_MAX;
  uint32_t cheapDistance = 0;  // shifted to its place in a choice
  uint32_t bottom = 0, top = 0;

  void step(const Match* matches, uint32_t k, uint32_t firstMatch, uint32_t room,
            const SymbolPrices& prices) {
    const Match m = matches[k];
    const uint32_t slotCost = prices.slot[distanceSlot(m.distance)];
    cheapDistance = slotCost < cheapSlot ? uint32_t{m.distance} << 16 : cheapDistance;
    cheapSlot = slotCost < cheapSlot ? slotCost : cheapSlot;
    top = std::min<uint32_t>(m.length, room);
    // The entry before the first is read anyway, so that the choice needs
    // no branch.
    const uint32_t shorter = matches[k - 1].length;
    bottom = (k > firstMatch ? shorter : kMinMatch - 1) + 1;
  }
};

void searchPlain(const uint8_t* bytes, const ChunkMatches& found, uint32_t from, uint32_t to,
                 const SymbolPrices& prices, uint32_t* cost, uint32_t* choice) {
  const uint32_t* lengthCost = prices.length - kMinMatch;
  const Match* matches = found.matches;
  const uint32_t* matchStart = found.start;
  for (uint32_t i = to; i-- > from;) {
    const uint8_t literal = bytes[i];
    uint32_t best = prices.literal[literal] + cost[i + 1];
    // The pick as an item's bits, kept in a register: length 0 and the
    // byte for a literal.
    uint32_t pick = uint32_t{literal} << 16;
    const uint32_t room = to - i;
    const uint32_t* after = cost + i;
    const uint32_t firstMatch = matchStart[i];
    MatchWalk walk;
    for (uint32_t k = matchStart[i + 1]; k-- > firstMatch;) {
      walk.step(matches, k, firstMatch, room, prices);
      const uint32_t bottom = walk.bottom, top = walk.top;
      const uint32_t cheapSlot = walk.cheapSlot, cheapDistance = walk.cheapDistance;
      if (bottom > top) continue;
      if (top - bottom < 8) {
        for (uint32_t at = bottom; at <= top; ++at) {
          const uint32_t c = cheapSlot + lengthCost[at] + after[at];
          const bool better = c < best;
          best = better ? c : best;
          pick = better ? (cheapDistance | at) : pick;
        }
        continue;
      }
      // A long range: a plain minimum first (a loop the compiler can
      // vectorise), its position only when it wins.
      const uint32_t cheapest = minimumSum(lengthCost, after, bottom, top);
      if (cheapest + cheapSlot < best) {
        best = cheapest + cheapSlot;
        uint32_t at = bottom;
        while (lengthCost[at] + after[at] != cheapest) ++at;
        pick = cheapDistance | at;
      }
    }
    cost[i] = best;
    choice[i] = pick;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)

// Lane j weighs lengths at + j; lanes past the range's top weigh nothing.
// Each lane keeps its own cheapest length and pick across all the ranges of
// a position (the sums stay far below 2^31, so signed comparisons do), and
// the cheapest lane, the lowest of equals, is weighed against the literal.
[[gnu::target("avx2")]] void searchWide(const uint8_t* bytes, const ChunkMatches& found,
                                        uint32_t from, uint32_t to, const SymbolPrices& prices,
                                        uint32_t* cost, uint32_t* choice) {
  const uint32_t* lengthCost = prices.length - kMinMatch;
  const Match* matches = found.matches;
  const uint32_t* matchStart = found.start;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i never = _mm256_set1_epi32(INT32_MAX);
  for (uint32_t i = to; i-- > from;) {
    const uint8_t literal = bytes[i];
    uint32_t best = prices.literal[literal] + cost[i + 1];
    uint32_t pick = uint32_t{literal} << 16;
    const uint32_t firstMatch = matchStart[i], lastMatch = matchStart[i + 1];
    if (firstMatch < lastMatch) {
      const uint32_t room = to - i;
      const uint32_t* after = cost + i;
      __m256i laneBest = never, lanePick = _mm256_setzero_si256();
      MatchWalk walk;
      for (uint32_t k = lastMatch; k-- > firstMatch;) {
        walk.step(matches, k, firstMatch, room, prices);
        const __m256i slot = _mm256_set1_epi32(static_cast<int>(walk.cheapSlot));
        const __m256i distance = _mm256_set1_epi32(static_cast<int>(walk.cheapDistance));
        const __m256i last = _mm256_set1_epi32(static_cast<int>(walk.top));
        for (uint32_t at = walk.bottom; at <= walk.top; at += 8) {
          const __m256i length = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(at)), lane);
          __m256i c = _mm256_add_epi32(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lengthCost + at)),
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(after + at)));
          c = _mm256_add_epi32(c, slot);
          c = _mm256_blendv_epi8(c, never, _mm256_cmpgt_epi32(length, last));
          const __m256i better = _mm256_cmpgt_epi32(laneBest, c);
          laneBest = _mm256_min_epi32(laneBest, c);
          lanePick = _mm256_blendv_epi8(lanePick, _mm256_or_si256(distance, length), better);
        }
      }
      __m256i m = _mm256_min_epi32(laneBest, _mm256_permute2x128_si256(laneBest, laneBest, 1));
      m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, 0x4E));
      m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, 0xB1));
      const uint32_t cheapest = static_cast<uint32_t>(_mm256_cvtsi256_si32(m));
      if (cheapest < best) {
        best = cheapest;
        const uint32_t which = static_cast<uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(laneBest, m))));
        alignas(32) uint32_t picks[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(picks), lanePick);
        pick = picks[__builtin_ctz(which)];
      }
    }
    cost[i] = best;
    choice[i] = pick;
  }
}

}  // namespace

bool widePathAvailable() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#else

void searchWide(const uint8_t* bytes, const ChunkMatches& found, uint32_t from, uint32_t to,
                const SymbolPrices& prices, uint32_t* cost, uint32_t* choice) {
  searchPlain(bytes, found, from, to, prices, cost, choice);
}

}  // namespace

bool widePathAvailable() { return false; }

#endif

void searchPath(const uint8_t* bytes, const ChunkMatches& found, uint32_t from, uint32_t to,
                const SymbolPrices& prices, uint32_t* cost, uint32_t* choice, LoopPath path) {
  cost[to] = 0;
  const bool wide = path == LoopPath::kWide || (path == LoopPath::kAuto && widePathAvailable());
  if (wide) {
    searchWide(bytes, found, from, to, prices, cost, choice);
  } else {
    searchPlain(bytes, found, from, to, prices, cost, choice);
  }
}

}  // namespace sfx::pack
