// Decoding the stream format: matches and their distances, the end-of-block
// mark, several blocks, the window's wrap point, and what a bad table in a
// later block leaves behind.
#include <gtest/gtest.h>

#include <random>

#include "EngineFixture.h"
#include "LzScript.h"
#include "support/StreamBuilder.h"

namespace sfx::test {
namespace {

LzOp lit(uint8_t b) { return {false, b, 0, 0}; }
LzOp copy(uint32_t distance, uint32_t length) { return {true, 0, distance, length}; }

LzBlock literalsOf(size_t n, uint32_t seed) {
  LzBlock block;
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) block.push_back(lit(static_cast<uint8_t>(rng())));
  return block;
}

// Decodes the blocks' stream and checks bytes and call sizes with the model.
void expectModel(const std::vector<LzBlock>& blocks, const char* what) {
  std::mt19937 rng(11);
  const LzExpected expected = modelOf(blocks);
  const UnpackRun run = runUnpack(streamOf(blocks, rng));
  EXPECT_EQ(run.result, kUnpackOk) << what;
  EXPECT_EQ(run.calls, expected.calls) << what;
  EXPECT_TRUE(run.output == expected.bytes) << what;
}

TEST(StreamFormat, ShortMatches) {
  struct Case {
    const char* what;
    LzBlock block;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"distance 1 repeats", {lit(0x61), copy(1, 10)}, std::vector<uint8_t>(11, 0x61)},
      {"distance 2 repeats", {lit(0x61), lit(0x62), copy(2, 5)}, {0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x61}},
      {"history is 256 zeros", {copy(256, 256)}, std::vector<uint8_t>(256, 0)},
      {"zeros and output", {lit(0x78), copy(3, 5)}, {0x78, 0, 0, 0x78, 0, 0}},
      // Before the 256 zero bytes: zeros too, whatever the segment held.
      {"far before the start", {lit(1), copy(30000, 4)}, {1, 0, 0, 0, 0}},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    const UnpackRun run = runUnpack(streamOf({c.block}, rng));
    EXPECT_EQ(run.result, kUnpackOk) << c.what;
    EXPECT_EQ(run.output, c.bytes) << c.what;
  }
}

TEST(StreamFormat, EmptyBlockAndStartBit) {
  for (uint32_t startBit : {0u, 1u}) {
    StreamBuilder empty;
    empty.startBit(startBit).mainCode(literalOnlyMainLengths()).lengthCode(minimalLengthLengths());
    const UnpackRun none = runUnpack(empty.endOfBlock().endBit(1).finish());
    EXPECT_EQ(none.result, kUnpackOk);
    EXPECT_TRUE(none.calls.empty());

    StreamBuilder some;
    some.startBit(startBit).mainCode(literalOnlyMainLengths()).lengthCode(minimalLengthLengths());
    const UnpackRun run = runUnpack(some.literals({'o', 'k'}).endOfBlock().endBit(1).finish());
    EXPECT_EQ(run.output, (std::vector<uint8_t>{'o', 'k'})) << startBit;
  }
}

// Slot 15 with the extra field 0x3FFE is a match of distance 32,767; with
// 0x3FFF it ends the block and no length symbol follows.
TEST(StreamFormat, SlotFifteen) {
  LzBlock block = literalsOf(40000, 1);
  block.push_back(copy(32767, 10));
  block.push_back(copy(32767, 256));
  uint32_t slot = 0, extra = 0;
  int bits = 0;
  distanceSlot(32767, slot, extra, bits);
  EXPECT_EQ(slot, 15u);
  EXPECT_EQ(extra, 0x3FFEu);
  distanceSlot(32768, slot, extra, bits);
  EXPECT_EQ(extra, 0x3FFFu);
  // A second block right behind the mark: misread if anything followed it.
  expectModel({block, {lit('z'), copy(32767, 3)}}, "slot 15");
}

TEST(StreamFormat, LaterBlocksKeepTheHistory) {
  LzBlock first = literalsOf(5000, 2);
  expectModel({first, {copy(5000, 256), copy(4000, 30)}, {}, {copy(5286, 7), lit(9)}}, "blocks");
}

// 33,068 literals, then a match of distance 400: after the first flush it
// reads 100 bytes from the window's end and 156 from the overflow area.
TEST(StreamFormat, MatchAcrossTheWrapPoint) {
  LzBlock block = literalsOf(33068, 3);
  block.push_back(copy(400, 256));
  const LzExpected expected = modelOf({block});
  EXPECT_EQ(expected.calls, (std::vector<uint32_t>{32768, 300 + 256}));
  expectModel({block}, "wrap");
  // The same at every distance around the wrap point, and longer runs.
  for (uint32_t d : {301u, 302u, 317u, 555u, 32767u}) {
    LzBlock more = literalsOf(33068, d);
    more.push_back(copy(d, 256));
    more.push_back(copy(d, 256));
    more.push_back(copy(3, 100));
    expectModel({more}, "wrap distances");
  }
}

// The last call may hand 33,026 bytes: a test at 33,023 that does not
// flush, three literals and the end of the stream.
TEST(StreamFormat, LongestLastCall) {
  LzBlock block = literalsOf(256 + 32764, 4);
  block.push_back(copy(5, 3));
  block.push_back(lit(1));
  block.push_back(lit(2));
  block.push_back(lit(3));
  const LzExpected expected = modelOf({block});
  EXPECT_EQ(expected.calls, std::vector<uint32_t>{33026});
  expectModel({block}, "33,026");
}

// The second block's table is bad: everything of the first block is handed
// over, then the result is 2, or 0 when that last WriteFn call asks to stop.
TEST(StreamFormat, BadTableInSecondBlock) {
  const LzBlock first = literalsOf(40000, 5);
  const LzExpected expected = modelOf({first});
  for (bool badLengthCode : {false, true}) {
    std::mt19937 rng(1);
    StreamBuilder s;
    s.startBit().mainCode(literalOnlyMainLengths()).lengthCode(minimalLengthLengths());
    for (const LzOp& op : first) s.literal(op.byte);
    s.endOfBlock().endBit(0);
    std::vector<uint8_t> bad(254, 0);
    bad[7] = 1;  // one symbol: not a code
    if (badLengthCode) s.mainCode(literalOnlyMainLengths());
    s.table(planTable(badLengthCode ? bad : std::vector<uint8_t>(272, 0))).field(0, 32);
    const auto stream = s.finish();
    const UnpackRun run = runUnpack(stream);
    EXPECT_EQ(run.result, kUnpackBadTable) << badLengthCode;
    EXPECT_EQ(run.calls, expected.calls) << badLengthCode;
    EXPECT_TRUE(run.output == expected.bytes) << badLengthCode;

    UnpackOptions stopLast;
    stopLast.stopAtCall = static_cast<int>(expected.calls.size()) - 1;
    EXPECT_EQ(runUnpack(stream, stopLast).result, kUnpackOk) << badLengthCode;
  }
}

// WriteFn may ask to stop at any flush: nothing more is handed over.
TEST(StreamFormat, StopAtEachFlush) {
  const LzBlock block = literalsOf(100000, 6);
  std::mt19937 rng(2);
  const auto stream = streamOf({block}, rng);
  for (int stop = 0; stop < 4; ++stop) {
    UnpackOptions options;
    options.stopAtCall = stop;
    const UnpackRun run = runUnpack(stream, options);
    EXPECT_EQ(run.result, kUnpackOk);
    EXPECT_EQ(run.calls.size(), static_cast<size_t>(stop + 1));
  }
}

}  // namespace
}  // namespace sfx::test
