// Input that ends too early, deliveries of odd sizes, and input that is not
// a stream at all. A cut-off stream gives kUnpackTruncated; only bytes
// decoded wholly from delivered bits reach WriteFn; nothing hangs, and
// ReadFn is not asked again after it reported the end.
#include <gtest/gtest.h>

#include <random>

#include "EngineFixture.h"
#include "LzScript.h"
#include "support/StreamBuilder.h"

namespace sfx::test {
namespace {

std::vector<uint8_t> firstBytes(const std::vector<uint8_t>& v, size_t n) { return {v.begin(), v.begin() + n}; }

// A literal-only stream and, for each literal, the bit just behind its code.
struct LiteralStream {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> stream;
  std::vector<uint64_t> endBits;

  explicit LiteralStream(size_t n) {
    std::mt19937 rng(8);
    StreamBuilder s;
    s.startBit().mainCode(literalOnlyMainLengths()).lengthCode(minimalLengthLengths());
    for (size_t i = 0; i < n; ++i) {
      bytes.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng()));  // 255 has a 9-bit code
      s.literal(bytes.back());
      endBits.push_back(s.bitCount());
    }
    stream = s.endOfBlock().endBit(1).finish();
  }
};

// Cut after every byte, delivered at once (the last delivery then often
// odd) or in pieces of 2: exactly the literals whose codes lie wholly in the
// delivered bytes come out, and the result is 3.
TEST(Truncation, OnlyDeliveredBitsBecomeOutput) {
  const LiteralStream full(700);
  for (uint32_t chunk : {16384u, 2u}) {
    for (size_t cut = 0; cut < full.stream.size(); ++cut) {
      UnpackOptions options;
      options.chunk = chunk;
      const UnpackRun run = runUnpack(firstBytes(full.stream, cut), options);
      size_t whole = 0;
      while (whole < full.endBits.size() && full.endBits[whole] <= cut * 8) ++whole;
      ASSERT_EQ(run.result, kUnpackTruncated) << cut;
      ASSERT_EQ(run.output, firstBytes(full.bytes, whole)) << cut;
      // Asked until it reported the end, then never again.
      ASSERT_EQ(run.readCalls, (cut + chunk - 1) / chunk + 1) << cut;
    }
    UnpackOptions options;
    options.chunk = chunk;
    const UnpackRun run = runUnpack(full.stream, options);
    EXPECT_EQ(run.result, kUnpackOk);
    EXPECT_EQ(run.output, full.bytes);
  }
}

// The same for streams with matches, long enough for the wide-load loop
// and several flushes: output is always a prefix of the whole, and a stop
// from the last WriteFn call does not turn the cut into success.
TEST(Truncation, CutStreamsWithMatches) {
  std::mt19937 rng(21);
  const auto blocks = randomScript(90000, rng);
  const LzExpected expected = modelOf(blocks);
  const auto stream = streamOf(blocks, rng, true);
  for (int i = 0; i < 60; ++i) {
    const size_t cut = rng() % stream.size();
    const UnpackRun run = runUnpack(firstBytes(stream, cut));
    ASSERT_EQ(run.result, kUnpackTruncated) << cut;
    ASSERT_LE(run.output.size(), expected.bytes.size()) << cut;
    ASSERT_TRUE(firstBytes(expected.bytes, run.output.size()) == run.output) << cut;
    for (size_t c = 0; c + 1 < run.calls.size(); ++c) ASSERT_EQ(run.calls[c], 32768u);

    UnpackOptions stop;
    stop.stopAtCall = static_cast<int>(run.calls.size()) - 1;
    if (!run.calls.empty()) ASSERT_EQ(runUnpack(firstBytes(stream, cut), stop).result, kUnpackTruncated);
  }
}

// A whole stream delivered in one piece is decoded without asking again.
TEST(Truncation, CompleteStreamNeedsNoFurtherRead) {
  const LiteralStream full(5000);
  for (uint32_t chunk : {static_cast<uint32_t>(full.stream.size()), 1000u}) {
    UnpackOptions options;
    options.chunk = chunk;
    const UnpackRun run = runUnpack(full.stream, options);
    EXPECT_EQ(run.result, kUnpackOk);
    EXPECT_EQ(run.readCalls, (full.stream.size() + chunk - 1) / chunk) << chunk;
  }
}

// Deliveries of 1,000 bytes give the same as 16,384. Odd ones in mid-stream
// break the contract; this engine takes the bytes in the order they come,
// so the output is still the stream's, and in any case the same every time.
TEST(Truncation, DeliverySizes) {
  std::mt19937 rng(4);
  const auto blocks = randomScript(70000, rng);
  const auto stream = streamOf(blocks, rng);
  const LzExpected expected = modelOf(blocks);
  UnpackOptions even;
  even.chunk = 1000;
  EXPECT_TRUE(runUnpack(stream, even).output == expected.bytes);
  UnpackOptions odd;
  odd.chunk = 999;
  const UnpackRun a = runUnpack(stream, odd);
  odd.dirtySegment = false;
  const UnpackRun b = runUnpack(stream, odd);
  EXPECT_EQ(a.result, b.result);
  EXPECT_TRUE(a.output == b.output);
  EXPECT_TRUE(a.calls == b.calls);
  EXPECT_EQ(a.result, kUnpackOk);
  EXPECT_TRUE(a.output == expected.bytes);
}

// Any input at all: random bytes, and valid streams with bits flipped. The
// call ends with 0, 2 or 3 and the WriteFn contract holds.
TEST(Truncation, ArbitraryInput) {
  std::mt19937 rng(99);
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> junk(rng() % 3000);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    inputs.push_back(junk);
  }
  const auto blocks = randomScript(50000, rng);
  const auto valid = streamOf(blocks, rng, true);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> damaged = valid;
    for (int flips = 1 + rng() % 4; flips > 0; --flips) damaged[rng() % damaged.size()] ^= 1 << (rng() % 8);
    inputs.push_back(damaged);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    UnpackOptions options;
    options.chunk = (i % 3 == 0) ? 1000 : 16384;
    const UnpackRun run = runUnpack(inputs[i], options);
    ASSERT_TRUE(run.result == kUnpackOk || run.result == kUnpackBadTable || run.result == kUnpackTruncated)
        << i << " " << run.result;
    for (size_t c = 0; c + 1 < run.calls.size(); ++c) ASSERT_EQ(run.calls[c], 32768u) << i;
    if (!run.calls.empty()) ASSERT_LE(run.calls.back(), 33026u) << i;
  }
}

}  // namespace
}  // namespace sfx::test
