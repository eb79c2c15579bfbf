// The tree walk keeps two pending links, one for the next node that sorts
// below the searched position and one for the next that sorts above; each
// visited node is hung on one of them, so the walk that searches also
// rebuilds the tree with the new position at its root. The common prefix
// already known on each side lets a comparison skip the bytes that the
// path has proven equal.
#include "pack/encoder/BinaryTrees.h"

#include <algorithm>

#include "pack/encoder/LzFormat.h"
#include "pack/encoder/MatchLength.h"

namespace sfx::pack {

BinaryTrees::BinaryTrees(int hashBits)
    : hashShift_(32 - hashBits),
      head_(size_t{1} << hashBits, kNone),
      three_(size_t{1} << kThreeBits, kNone),
      child_(2 * (kMask + 1), kNone) {}

uint32_t BinaryTrees::advance(const uint8_t* buffer, uint32_t pos, uint32_t end,
                              uint32_t maxDepth, uint32_t niceLength, Match* out) {
  const uint32_t maxLength = std::min(kMaxMatch, end - pos);
  if (maxLength < 4) return 0;  // too close to the end to hash: not inserted
  const uint8_t* here = buffer + pos;
  const uint32_t limit = pos > kMaxDistance ? pos - kMaxDistance : 0;
  if (niceLength > maxLength) niceLength = maxLength;
  uint32_t count = 0;
  uint32_t best = kMinMatch - 1;

  const uint32_t v = load32(here);
  uint32_t& threeSlot = three_[((v & 0xFFFFFF) * 0x9E3779B1u) >> (32 - kThreeBits)];
  const uint32_t three = threeSlot;
  threeSlot = pos;
  if (out != nullptr && three != kNone && three >= limit) {
    const uint32_t length = matchLength(here, buffer + three, maxLength);
    if (length >= kMinMatch) {
      best = length;
      out[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(pos - three)};
    }
  }

  uint32_t& root = head_[(v * 0x9E3779B1u) >> hashShift_];
  uint32_t node = root;
  root = pos;
  uint32_t* below = &child_[2 * (pos & kMask)];
  uint32_t* above = below + 1;
  uint32_t belowLength = 0, aboveLength = 0;
  while (node != kNone && node >= limit && maxDepth-- > 0) {
    const uint8_t* there = buffer + node;
    uint32_t length = std::min(belowLength, aboveLength);
    if (there[length] == here[length]) {
      length += matchLength(here + length, there + length, maxLength - length);
      if (length > best && out != nullptr) {
        best = length;
        out[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(pos - node)};
      }
      if (length >= niceLength) {
        // The new position takes the node's place; the node drops out.
        *below = child_[2 * (node & kMask)];
        *above = child_[2 * (node & kMask) + 1];
        return count;
      }
    }
    if (there[length] < here[length]) {
      *below = node;
      below = &child_[2 * (node & kMask) + 1];
      node = *below;
      belowLength = length;
    } else {
      *above = node;
      above = &child_[2 * (node & kMask)];
      node = *above;
      aboveLength = length;
    }
  }
  *below = kNone;
  *above = kNone;
  return count;
}

void BinaryTrees::rebase(uint32_t delta) {
  for (uint32_t& v : head_) v = (v != kNone && v >= delta) ? v - delta : kNone;
  for (uint32_t& v : three_) v = (v != kNone && v >= delta) ? v - delta : kNone;
  for (uint32_t& v : child_) v = (v != kNone && v >= delta) ? v - delta : kNone;
}

}  // namespace sfx::pack
