// A stream described as blocks of literals and matches, with a plain model
// of what the engine must make of it: the bytes (history before the stream
// reads as zeros) and the sizes of the WriteFn calls (flush tests at each
// block start, after every match and after every fourth literal in a row).
// Random scripts with random valid codes check the decoder's fast and
// careful paths against the model.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "support/StreamBuilder.h"

namespace sfx::test {

struct LzOp {
  bool match = false;
  uint8_t byte = 0;       // literal
  uint32_t distance = 0;  // match, 1 to 32,767
  uint32_t length = 0;    // match, 3 to 256
};

using LzBlock = std::vector<LzOp>;

struct LzExpected {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> calls;
};

LzExpected modelOf(const std::vector<LzBlock>& blocks);

// A complete code over exactly `used` symbols of an alphabet of n, with
// random lengths of up to 16 bits (some reaching 16 when `deep`).
std::vector<uint8_t> randomCode(const std::vector<uint32_t>& used, size_t n, std::mt19937& rng, bool deep);

// The stream for `blocks`, each block with its own random codes over the
// symbols it uses (plus at least one more, a code needs two).
std::vector<uint8_t> streamOf(const std::vector<LzBlock>& blocks, std::mt19937& rng, bool deep = false);

// Random blocks of `total` output bytes or a little more: literal runs,
// matches of all distance ranges and lengths, some reaching before the start.
std::vector<LzBlock> randomScript(size_t total, std::mt19937& rng);

}  // namespace sfx::test
