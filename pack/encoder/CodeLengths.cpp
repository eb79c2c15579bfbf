// Length-limited Huffman lengths. A plain Huffman code is built first (two
// queues over the sorted counts, linear time); only when it is deeper than
// the limit does package-merge find the optimal limited code. The alphabets
// are small (at most 272 symbols, 16 levels), so all work stays in fixed
// arrays on the stack.
#include "pack/encoder/CodeLengths.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace sfx::pack {
namespace {

constexpr int kMaxSymbols = 288;
constexpr int kMaxLevels = 32;

// Plain Huffman depths for the m weights in `weight` (sorted ascending);
// returns the deepest.
int huffmanDepths(const uint32_t* weight, int m, uint8_t* depth) {
  if (m < 2 || m > kMaxSymbols) return 0;
  // Nodes 0..m-1 are leaves, m..2m-2 inner nodes in the order made.
  uint64_t nodeWeight[2 * kMaxSymbols];
  int parent[2 * kMaxSymbols];
  for (int i = 0; i < m; ++i) nodeWeight[i] = weight[i];
  int leaf = 0, inner = m, made = m;
  auto takeSmallest = [&]() {
    if (leaf < m && (inner >= made || nodeWeight[leaf] <= nodeWeight[inner])) return leaf++;
    return inner++;
  };
  while (made < 2 * m - 1) {
    const int a = takeSmallest();
    const int b = takeSmallest();
    nodeWeight[made] = nodeWeight[a] + nodeWeight[b];
    parent[a] = parent[b] = made;
    ++made;
  }
  // Inner nodes were made after their children: walk them from the root.
  uint8_t nodeDepth[2 * kMaxSymbols];
  nodeDepth[2 * m - 2] = 0;
  int deepest = 0;
  for (int node = 2 * m - 3; node >= 0; --node) {
    nodeDepth[node] = static_cast<uint8_t>(nodeDepth[parent[node]] + 1);
    if (node < m) {
      depth[node] = nodeDepth[node];
      deepest = std::max<int>(deepest, nodeDepth[node]);
    }
  }
  return deepest;
}

// Optimal lengths of at most `maxLength` bits by package-merge, for the m
// weights in `weight` (sorted ascending).
void packageMerge(const uint32_t* weight, int m, int maxLength, uint8_t* depth) {
  // Level lists, deepest first. Each holds items sorted by weight: leaves
  // merged with packages of two adjacent items of the level below. Only the
  // first 2m-2 items of a level can ever be chosen, so longer lists are cut.
  const int keep = 2 * m - 2;
  uint8_t isLeaf[kMaxLevels][2 * kMaxSymbols];
  uint64_t lists[2][2 * kMaxSymbols];
  int belowCount = 0;
  uint64_t* below = lists[0];
  uint64_t* current = lists[1];
  for (int level = maxLength - 1; level >= 0; --level) {
    int count = 0, leaf = 0, pack = 0;
    const int packages = belowCount / 2;
    while (count < keep && (leaf < m || pack < packages)) {
      const uint64_t packWeight = pack < packages ? below[2 * pack] + below[2 * pack + 1] : 0;
      if (leaf < m && (pack >= packages || weight[leaf] <= packWeight)) {
        current[count] = weight[leaf++];
        isLeaf[level][count++] = 1;
      } else {
        current[count] = packWeight;
        isLeaf[level][count++] = 0;
        ++pack;
      }
    }
    belowCount = count;
    std::swap(below, current);
  }
  // Walk down from the top level: every chosen leaf adds one bit to its
  // symbol; the chosen packages choose twice as many items one level deeper.
  for (int i = 0; i < m; ++i) depth[i] = 0;
  int chosen = keep;
  for (int level = 0; level < maxLength && chosen > 0; ++level) {
    int leaves = 0;
    for (int i = 0; i < chosen; ++i) leaves += isLeaf[level][i];
    for (int i = 0; i < leaves; ++i) ++depth[i];
    chosen = 2 * (chosen - leaves);
  }
}

}  // namespace

void buildCodeLengths(const uint32_t* frequencies, int n, int maxLength, uint8_t* lengths) {
  assert(n >= 2 && n <= kMaxSymbols && maxLength >= 1 && maxLength <= kMaxLevels);
  int used[kMaxSymbols];
  int m = 0;
  for (int s = 0; s < n; ++s) {
    lengths[s] = 0;
    if (frequencies[s] != 0) used[m++] = s;
  }
  // The decoder wants a complete code of at least two symbols.
  for (int s = 0; m < 2 && s < n; ++s) {
    if (frequencies[s] == 0) used[m++] = s;
  }
  if (m == 2) {
    lengths[used[0]] = lengths[used[1]] = 1;
    return;
  }
  assert(m <= (1 << std::min(maxLength, 30)));
  // Sorted by count, ties by symbol (the symbols are listed rising, and
  // both sorts are stable): a few by insertion, more by a radix sort on
  // the count, a byte at a time from the lowest, skipping the high bytes
  // that no count uses.
  uint32_t weight[kMaxSymbols] = {};
  uint32_t any = 0;
  for (int i = 0; i < m; ++i) {
    weight[i] = frequencies[used[i]];
    any |= weight[i];
  }
  if (m <= 32) {
    for (int i = 1; i < m; ++i) {
      const uint32_t wi = weight[i];
      const int ui = used[i];
      int j = i;
      for (; j > 0 && weight[j - 1] > wi; --j) {
        weight[j] = weight[j - 1];
        used[j] = used[j - 1];
      }
      weight[j] = wi;
      used[j] = ui;
    }
  } else {
    uint32_t otherWeight[kMaxSymbols];
    int otherUsed[kMaxSymbols];
    uint32_t* w = weight;
    int* u = used;
    for (int shift = 0; shift < 32 && (any >> shift) != 0; shift += 8) {
      int start[257] = {};
      for (int i = 0; i < m; ++i) ++start[((w[i] >> shift) & 0xFF) + 1];
      for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
      uint32_t* const wOut = w == weight ? otherWeight : weight;
      int* const uOut = u == used ? otherUsed : used;
      for (int i = 0; i < m; ++i) {
        const int slot = start[(w[i] >> shift) & 0xFF]++;
        wOut[slot] = w[i];
        uOut[slot] = u[i];
      }
      w = wOut;
      u = uOut;
    }
    if (w != weight) {
      for (int i = 0; i < m; ++i) {
        weight[i] = w[i];
        used[i] = u[i];
      }
    }
  }
  uint8_t depth[kMaxSymbols] = {};
  if (huffmanDepths(weight, m, depth) > maxLength) packageMerge(weight, m, maxLength, depth);
  for (int i = 0; i < m; ++i) lengths[used[i]] = depth[i];
}

}  // namespace sfx::pack
