// Random scripts of literals and matches under random valid codes: the
// bytes and the WriteFn call sizes must equal the model's, whatever the
// delivery sizes (which move the points where the decoder changes between
// its wide-load loop and its byte-by-byte loop).
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "LzScript.h"

namespace sfx::test {
namespace {

TEST(RandomStreams, MatchTheModel) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    std::mt19937 rng(seed);
    const auto blocks = randomScript(40000 + rng() % 120000, rng);
    const LzExpected expected = modelOf(blocks);
    const auto stream = streamOf(blocks, rng, seed % 2 == 0);
    for (uint32_t chunk : {16384u, 1000u, 2u}) {
      UnpackOptions options;
      options.chunk = chunk;
      const UnpackRun run = runUnpack(stream, options);
      ASSERT_EQ(run.result, kUnpackOk) << "seed " << seed << " chunk " << chunk;
      ASSERT_EQ(run.calls, expected.calls) << "seed " << seed << " chunk " << chunk;
      ASSERT_TRUE(run.output == expected.bytes) << "seed " << seed << " chunk " << chunk;
    }
  }
}

}  // namespace
}  // namespace sfx::test
