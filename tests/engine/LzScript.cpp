/*
 * Builds a literal-and-match script and the stream and expected output that go with it.
 * randomScript makes the blocks of operations, and streamOf encodes them with fresh random
 * complete codes per block through StreamBuilder. modelOf replays the same blocks against a
 * zero-filled history to get the bytes and the WriteFn call sizes. randomCode supplies the code
 * lengths by splitting leaves of a binary tree.
 */
#include "LzScript.h"

#include <algorithm>
#include <set>

namespace sfx::test {

LzExpected modelOf(const std::vector<LzBlock>& blocks) {
  constexpr size_t kZeros = 32768;
  std::vector<uint8_t> all(kZeros, 0);
  LzExpected expected;
  // Output position as the engine counts it, and the bytes not yet handed over.
  uint32_t pos = 32768;
  bool first = true;
  uint32_t literalsInRow = 0;
  // The first time pos reaches 33,024 it only drops by 32,768 and no call is recorded; each later
  // time records a call of 32,768. For 33,024 literals: the drop at the 256th, a call at the last,
  // and 256 left for the end.
  auto test = [&] {
    literalsInRow = 0;
    if (pos < 33024) return;
    if (!first) expected.calls.push_back(32768);
    first = false;
    pos -= 32768;
  };
  for (const LzBlock& block : blocks) {
    test();
    for (const LzOp& op : block) {
      if (!op.match) {
        all.push_back(op.byte);
        ++pos;
        // The counter restarts at every test, so a match or a block start begins a new count of
        // four.
        if (++literalsInRow == 4) test();
        continue;
      }
      // Copying one byte at a time lets a distance shorter than the length repeat the bytes just
      // written (distance 1 gives a run of one byte), and the 32,768 leading zeros answer
      // distances reaching before the stream.
      for (uint32_t i = 0; i < op.length; ++i) all.push_back(all[all.size() - op.distance]);
      pos += op.length;
      test();
    }
  }
  // Without any drop, pos still carries its starting 32,768, so 255 literals give one call of 255.
  const uint32_t from = first ? 32768 : 0;
  if (pos > from) expected.calls.push_back(pos - from);
  expected.bytes.assign(all.begin() + kZeros, all.end());
  return expected;
}

// Each split turns a leaf at depth d into two at d + 1, which keeps the code complete; the depths
// of the leaves become the lengths.
std::vector<uint8_t> randomCode(const std::vector<uint32_t>& used, size_t n, std::mt19937& rng, bool deep) {
  // Split leaves of a code tree until there are as many as symbols.
  std::vector<int> depths{0};
  while (depths.size() < used.size()) {
    size_t pick = rng() % depths.size();
    if (deep && rng() % 3 == 0) pick = std::max_element(depths.begin(), depths.end()) - depths.begin();
    // A leaf already at 16 bits is never split; the shallowest one is split instead.
    if (depths[pick] >= 16) {
      pick = std::min_element(depths.begin(), depths.end()) - depths.begin();
    }
    const int d = depths[pick] + 1;
    depths[pick] = d;
    depths.push_back(d);
  }
  // A lone symbol would keep depth 0, which reads as unused, so it gets length 1.
  if (used.size() == 1) depths = {1};
  std::shuffle(depths.begin(), depths.end(), rng);
  std::vector<uint8_t> lengths(n, 0);
  for (size_t i = 0; i < used.size(); ++i) lengths[used[i]] = static_cast<uint8_t>(depths[i]);
  return lengths;
}

std::vector<uint8_t> streamOf(const std::vector<LzBlock>& blocks, std::mt19937& rng, bool deep) {
  StreamBuilder s;
  s.startBit(rng() & 1);
  for (size_t b = 0; b < blocks.size(); ++b) {
    // Symbol 271 is always part of the main code so that the block can be ended; a match adds main
    // symbol 256 + slot and length symbol length - 3, so lengths 3 to 256 map to 0 to 253.
    std::set<uint32_t> mainUsed{271};
    std::set<uint32_t> lengthUsed;
    for (const LzOp& op : blocks[b]) {
      if (!op.match) {
        mainUsed.insert(op.byte);
        continue;
      }
      uint32_t slot = 0, extra = 0;
      int bits = 0;
      distanceSlot(op.distance, slot, extra, bits);
      mainUsed.insert(256 + slot);
      lengthUsed.insert(op.length - 3);
    }
    while (mainUsed.size() < 2) mainUsed.insert(rng() % 272);
    while (lengthUsed.size() < 2) lengthUsed.insert(rng() % 254);
    s.mainCode(randomCode({mainUsed.begin(), mainUsed.end()}, 272, rng, deep));
    s.lengthCode(randomCode({lengthUsed.begin(), lengthUsed.end()}, 254, rng, deep));
    for (const LzOp& op : blocks[b]) {
      if (op.match) s.match(op.distance, op.length);
      else s.literal(op.byte);
    }
    s.endOfBlock().endBit(b + 1 == blocks.size() ? 1 : 0);
  }
  return s.finish();
}

std::vector<LzBlock> randomScript(size_t total, std::mt19937& rng) {
  std::vector<LzBlock> blocks(1);
  size_t produced = 0;
  // The block size is chosen once per script and counted in output bytes; a run or match is added
  // whole, so a block or the total can overshoot by up to 256.
  const size_t blockSize = 2000 + rng() % 60000;
  size_t inBlock = 0;
  while (produced < total) {
    if (inBlock >= blockSize) {
      blocks.emplace_back();
      inBlock = 0;
    }
    LzBlock& block = blocks.back();
    const uint32_t kind = rng() % 10;
    if (kind < 5) {
      const uint32_t run = 1 + rng() % 12;
      // Literals are drawn from 40 byte values starting at 'a'.
      for (uint32_t i = 0; i < run; ++i) block.push_back({false, static_cast<uint8_t>(rng() % 40 + 'a'), 0, 0});
      produced += run;
      inBlock += run;
      continue;
    }
    LzOp op{true, 0, 0, 0};
    switch (rng() % 6) {
      case 0: op.distance = 1 + rng() % 7; break;
      case 1: op.distance = 8 + rng() % 8; break;
      case 2: op.distance = 16 + rng() % 240; break;
      case 3: op.distance = 1 + rng() % 32767; break;
      // Distances from 32,468 to 32,767 reach the far end of the window.
      case 4: op.distance = 32767 - rng() % 300; break;
      default: op.distance = 1 + rng() % 4096; break;
    }
    switch (rng() % 4) {
      case 0: op.length = 3 + rng() % 6; break;
      case 1: op.length = 256 - rng() % 4; break;
      default: op.length = 3 + rng() % 254; break;
    }
    block.push_back(op);
    produced += op.length;
    inBlock += op.length;
  }
  return blocks;
}

}  // namespace sfx::test
