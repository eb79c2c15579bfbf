// The sizes of the WriteFn calls and the results for literal-only streams,
// whose flush moments are exact, and round trips through the writer.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "pack/encoder/Encoder.h"
#include "support/StreamBuilder.h"

namespace sfx::test {
namespace {

// A linear congruential sequence; bits 16 to 23 of each state become a byte, and the seed only
// moves the starting state.
std::vector<uint8_t> sampleBytes(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

struct ScheduleCase {
  size_t bytes;
  std::vector<uint32_t> calls;
};

class LiteralSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(LiteralSchedule, CallSizesAreExact) {
  const ScheduleCase& c = GetParam();
  const auto plain = sampleBytes(c.bytes);
  const UnpackRun run = runUnpack(literalOnlyStream(plain));
  EXPECT_EQ(run.result, kUnpackOk);
  EXPECT_EQ(run.calls, c.calls);
  EXPECT_EQ(run.output, plain);
}

// Below 33,024 bytes everything comes in one call; from 33,024 on, calls of 32,768 are handed
// over, with the rest at the end, for example 65,792 gives 32,768, 32,768 and 256.
INSTANTIATE_TEST_SUITE_P(
    Engine, LiteralSchedule,
    ::testing::Values(ScheduleCase{0, {}}, ScheduleCase{255, {255}}, ScheduleCase{256, {256}},
                      ScheduleCase{33023, {33023}}, ScheduleCase{33024, {32768, 256}},
                      ScheduleCase{65536, {32768, 32768}},
                      ScheduleCase{65792, {32768, 32768, 256}}));

// Any answer but 0 stops the stream at once.
TEST(OutputSchedule, StopFromWriteFnEndsAtOnce) {
  // 40,000 bytes would otherwise give two calls; with either answer only the first one happens.
  for (int value : {1, 2}) {
    UnpackOptions options;
    options.stopAtCall = 0;
    options.stopValue = value;
    const auto plain = sampleBytes(40000);
    const UnpackRun run = runUnpack(literalOnlyStream(plain), options);
    EXPECT_EQ(run.result, kUnpackOk);
    EXPECT_EQ(run.calls, std::vector<uint32_t>{32768});
  }
}

TEST(OutputSchedule, BlocksOfLiteralOnlyStreams) {
  const auto plain = sampleBytes(70000, 3);
  // Block boundaries do not move the flushes: every split of the 70,000 bytes gives 32,768, 32,768
  // and 4,464.
  for (size_t block : {1u, 999u, 32768u, 70000u}) {
    const UnpackRun run = runUnpack(literalOnlyStream(plain, block));
    EXPECT_EQ(run.result, kUnpackOk) << block;
    EXPECT_EQ(run.calls, (std::vector<uint32_t>{32768, 32768, 70000 - 65536})) << block;
    EXPECT_TRUE(run.output == plain) << block;
  }
}

TEST(OutputSchedule, EncoderRoundTrip) {
  std::vector<uint8_t> plain;
  for (int i = 0; i < 3000; ++i) {
    // The repeating lines give the encoder matches, and the noise that follows gives it mostly
    // literals.
    const std::string line = "line " + std::to_string(i * 7 % 101) + " of some text\n";
    plain.insert(plain.end(), line.begin(), line.end());
  }
  const auto noise = sampleBytes(20000, 9);
  plain.insert(plain.end(), noise.begin(), noise.end());
  const UnpackRun run = runUnpack(pack::encodeStream(plain));
  EXPECT_EQ(run.result, kUnpackOk);
  EXPECT_EQ(run.output, plain);
}

}  // namespace
}  // namespace sfx::test
