// Length-limited Huffman lengths by package-merge. The alphabets are small
// (at most 272 symbols, 16 levels), so the exact algorithm costs next to
// nothing next to parsing, and there is no heuristic repair step to get wrong.
#include "pack/encoder/CodeLengths.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace sfx::pack {

void buildCodeLengths(const uint32_t* frequencies, int n, int maxLength, uint8_t* lengths) {
  assert(n >= 2 && maxLength >= 1);
  std::vector<int> used;
  for (int s = 0; s < n; ++s) {
    lengths[s] = 0;
    if (frequencies[s] != 0) used.push_back(s);
  }
  // The decoder wants a complete code of at least two symbols.
  for (int s = 0; used.size() < 2 && s < n; ++s) {
    if (frequencies[s] == 0) used.push_back(s);
  }
  const int m = static_cast<int>(used.size());
  if (m == 2) {
    lengths[used[0]] = lengths[used[1]] = 1;
    return;
  }
  assert(maxLength >= 31 || m <= (1 << maxLength));
  std::stable_sort(used.begin(), used.end(),
                   [&](int a, int b) { return frequencies[a] < frequencies[b]; });

  // Level lists, deepest first. Each holds items sorted by weight: leaves
  // (the used symbols in `used` order) merged with packages of two adjacent
  // items of the level below. Only the first 2m-2 items of a level can ever
  // be chosen, so longer lists are cut.
  const size_t keep = static_cast<size_t>(2 * m - 2);
  std::vector<std::vector<uint8_t>> isLeaf(maxLength);
  std::vector<uint64_t> below, current;
  for (int level = maxLength - 1; level >= 0; --level) {
    current.clear();
    std::vector<uint8_t>& leafFlags = isLeaf[level];
    size_t leaf = 0, pack = 0;
    const size_t packages = below.size() / 2;
    while (current.size() < keep && (leaf < static_cast<size_t>(m) || pack < packages)) {
      const uint64_t packWeight = pack < packages ? below[2 * pack] + below[2 * pack + 1] : 0;
      if (leaf < static_cast<size_t>(m) &&
          (pack >= packages || frequencies[used[leaf]] <= packWeight)) {
        current.push_back(frequencies[used[leaf++]]);
        leafFlags.push_back(1);
      } else {
        current.push_back(packWeight);
        leafFlags.push_back(0);
        ++pack;
      }
    }
    below.swap(current);
  }
  // Walk down from the top level: every chosen leaf adds one bit to its
  // symbol; the chosen packages choose twice as many items one level deeper.
  size_t chosen = keep;
  for (int level = 0; level < maxLength && chosen > 0; ++level) {
    size_t leaves = 0;
    for (size_t i = 0; i < chosen; ++i) leaves += isLeaf[level][i];
    for (size_t i = 0; i < leaves; ++i) ++lengths[used[i]];
    chosen = 2 * (chosen - leaves);
  }
}

}  // namespace sfx::pack
