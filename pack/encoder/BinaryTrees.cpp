// The tree walk keeps two pending links, one for the next node that sorts
// below the searched position and one for the next that sorts above; each
// visited node is hung on one of them, so the walk that searches also
// rebuilds the tree with the new position at its root. The common prefix
// already known on each side lets a comparison skip the bytes that the
// path has proven equal.
#include "pack/encoder/BinaryTrees.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pack/encoder/LzFormat.h"
#include "pack/encoder/MatchLength.h"

namespace sfx::pack {

static_assert(std::endian::native == std::endian::little);

BinaryTrees::BinaryTrees(int hashBits)
    : hashShift_(32 - hashBits),
      head_(size_t{1} << hashBits, kNone),
      three_(size_t{1} << kThreeBits, kNone),
      child_(2 * (kMask + 1), kNoLink) {}

uint32_t BinaryTrees::advance(const uint8_t* buffer, uint32_t pos, uint32_t end,
                              uint32_t maxDepth, uint32_t niceLength, Match* out) {
  const uint32_t maxLength = std::min(kMaxMatch, end - pos);
  if (maxLength < 4) return 0;  // too close to the end to hash: not inserted
  const uint8_t* here = buffer + pos;
  if (niceLength > maxLength) niceLength = maxLength;
  uint32_t count = 0;
  uint32_t best = kMinMatch - 1;

  const uint32_t v = load32(here);
  uint32_t& threeSlot = three_[((v & 0xFFFFFF) * 0x9E3779B1u) >> (32 - kThreeBits)];
  const uint32_t three = threeSlot;
  threeSlot = pos;
  if (out != nullptr && three != kNone && pos - three <= kMaxDistance) {
    // Written always and counted only when long enough: whether it is goes
    // either way at random.
    const uint32_t length = matchLength(here, buffer + three, maxLength);
    out[0] = {static_cast<uint16_t>(length), static_cast<uint16_t>(pos - three)};
    count = length >= kMinMatch;
    best = length >= kMinMatch ? length : best;
  }

  uint32_t& root = head_[(v * 0x9E3779B1u) >> hashShift_];
  // Unsigned: a node out of reach (or none) lies more than kMaxDistance back.
  uint32_t node = root != kNone ? root : pos - kNoLink;
  root = pos;
  // Side 0 takes the nodes that sort above the position, side 1 those below.
  // Indexed by the comparison rather than branched on it, since that branch
  // goes either way at random.
  uint16_t* const child = child_.data();
  uint16_t* pending[2] = {&child[2 * (pos & kMask) + 1], &child[2 * (pos & kMask)]};
  uint32_t owner[2] = {pos, pos};
  uint32_t known[2] = {0, 0};
  Match scratch[kMaxMatch];
  if (out == nullptr) out = scratch;
  while (pos - node <= kMaxDistance && maxDepth-- > 0) {
    const uint8_t* there = buffer + node;
    // The node's two links in one load (the first in the low half), and
    // the bytes of both nodes they lead to fetched, while the comparison
    // that picks one still runs.
    uint32_t links;
    std::memcpy(&links, &child[2 * (node & kMask)], 4);
    __builtin_prefetch(there - (links & 0xFFFF));
    __builtin_prefetch(there - (links >> 16));
    // The side comes with the length: the bytes that decide it were just
    // compared, and loading them again would add a load to every step.
    uint32_t side;
    const uint32_t length =
        matchLength(here, there, std::min(known[0], known[1]), maxLength, side);
    // A longer match is recorded without a branch, which would be
    // mispredicted about once a walk.
    out[count] = {static_cast<uint16_t>(length), static_cast<uint16_t>(pos - node)};
    count += length > best;
    best = std::max(best, length);
    if (length >= niceLength) {
      // The new position takes the node's place; the node drops out.
      const uint32_t smaller = node - (links & 0xFFFF);
      const uint32_t greater = node - (links >> 16);
      *pending[1] = pos - smaller <= kMaxDistance ? static_cast<uint16_t>(owner[1] - smaller) : kNoLink;
      *pending[0] = pos - greater <= kMaxDistance ? static_cast<uint16_t>(owner[0] - greater) : kNoLink;
      return out == scratch ? 0 : count;
    }
    *pending[side] = static_cast<uint16_t>(owner[side] - node);
    pending[side] = &child[2 * (node & kMask) + side];
    owner[side] = node;
    known[side] = length;
    node -= (links >> (16 * side)) & 0xFFFF;  // the link just passed, *pending[side]
  }
  *pending[0] = kNoLink;
  *pending[1] = kNoLink;
  return out == scratch ? 0 : count;
}

void BinaryTrees::rebase(uint32_t delta) {
  // The links are relative and the slots keep their places.
  for (uint32_t& v : head_) v = (v != kNone && v >= delta) ? v - delta : kNone;
  for (uint32_t& v : three_) v = (v != kNone && v >= delta) ? v - delta : kNone;
}

}  // namespace sfx::pack
