// Binary-tree match finder for the near-optimal levels: it reports, for
// each position, every match that is longer than all closer ones, which is
// what a cost-based parser needs to choose among lengths and distances.
//
// Positions are offsets into the encoder's input buffer. Each four-byte hash
// value roots a binary search tree of the earlier positions with that hash,
// ordered by the bytes that follow them; `child[2 (p mod 32768)]` and
// `child[2 (p mod 32768) + 1]` are p's smaller and greater subtrees. Every
// search re-roots the tree at the searched position, and nodes farther back
// than 32,767 bytes are cut off as the walk meets them, so a slot reused by
// a newer position is never reached. A link is only ever written by a walk
// whose nodes all lie within 32,767 bytes of its position, so it holds the
// distance back from the node that owns it in 16 bits: half the memory
// traffic of whole positions, and nothing to adjust when the buffer slides.
// Three-byte matches come from a table of the newest position per
// three-byte hash. `rebase` follows a buffer slide; slides drop a multiple
// of 32,768 bytes, so a position keeps its slots.
#pragma once

#include <cstdint>
#include <vector>

namespace sfx::pack {

struct Match {
  uint16_t length;
  uint16_t distance;
};

class BinaryTrees {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit BinaryTrees(int hashBits);

  // Inserts `pos` and, when `out` is given, stores the matches found there
  // (rising lengths, each one longer than the one before; at most
  // kMaxMatch - 2 of them, though entries up to kMaxMatch - 1 may be
  // written) and returns their number. Lengths reach at most
  // min(256, end - pos); `maxDepth` bounds the walk and a match of
  // `niceLength` ends it. Positions must be visited in rising order, each
  // once.
  uint32_t advance(const uint8_t* buffer, uint32_t pos, uint32_t end, uint32_t maxDepth,
                   uint32_t niceLength, Match* out);

  // The buffer dropped its first `delta` bytes.
  void rebase(uint32_t delta);

 private:
  static constexpr uint32_t kMask = 32767;
  static constexpr int kThreeBits = 16;
  // A link to nothing: as a distance it reaches past the window.
  static constexpr uint16_t kNoLink = UINT16_MAX;
  int hashShift_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> three_;
  std::vector<uint16_t> child_;
};

}  // namespace sfx::pack
