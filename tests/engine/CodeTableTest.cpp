// Building decoding tables from lengths, and reading tables through the
// pre-code: code assignment, validity, the run codes and the two cases the
// decoder closes itself (pre-code lengths above 16, runs past the end).
#include <gtest/gtest.h>

#include <random>

#include "EngineFixture.h"
#include "LzScript.h"
#include "engine/CodeTable.h"
#include "engine/WorkSegment.h"
#include "support/StreamBuilder.h"

namespace sfx::test {
namespace {

uint32_t reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

struct Built {
  bool ok = false;
  std::vector<uint16_t> table = std::vector<uint16_t>(layout::kMainTableEntries, 0xDEAD);
  std::vector<uint16_t> order = std::vector<uint16_t>(272);

  explicit Built(const std::vector<uint8_t>& lengths) {
    ok = buildCodeTable(static_cast<uint32_t>(lengths.size()), lengths.data(), table.data(), kMainTableBits,
                        layout::kMainTableEntries, order.data());
  }
  // (symbol, length) decoded from a bit sequence starting at bit 0.
  std::pair<uint32_t, uint32_t> decode(uint64_t bits) const {
    const uint32_t e = lookupEntry(table.data(), bits, kMainTableBits);
    return {e >> kEntrySymbolShift, e & kEntryLengthMask};
  }
};

std::vector<uint8_t> lengthsOf(size_t n, std::initializer_list<std::pair<uint32_t, uint8_t>> used) {
  std::vector<uint8_t> lengths(n, 0);
  for (auto [symbol, length] : used) lengths[symbol] = length;
  return lengths;
}

TEST(BuildCodeTable, AssignsCanonicalCodesHighestSymbolFirst) {
  // Lengths 1, 2, 3, 3 for symbols 10, 20, 30, 40: codes 0, 10, 111, 110.
  const Built t(lengthsOf(41, {{10, 1}, {20, 2}, {30, 3}, {40, 3}}));
  ASSERT_TRUE(t.ok);
  for (uint32_t index = 0; index < (1u << kMainTableBits); ++index) {
    std::pair<uint32_t, uint32_t> want;
    if ((index & 1) == 0) want = {10, 1};
    else if ((index & 3) == 1) want = {20, 2};
    else if ((index & 7) == 3) want = {40, 3};
    else want = {30, 3};
    ASSERT_EQ(t.decode(index), want) << index;
  }
}

TEST(BuildCodeTable, TwoSymbolsOfOneBit) {
  const Built t(lengthsOf(272, {{3, 1}, {200, 1}}));
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.decode(0), std::make_pair(200u, 1u));  // the higher symbol has code 0
  EXPECT_EQ(t.decode(1), std::make_pair(3u, 1u));
}

TEST(BuildCodeTable, RejectsWhatIsNotACompleteCode) {
  const std::vector<std::vector<uint8_t>> invalid = {
      lengthsOf(272, {}),                                    // nothing used
      lengthsOf(272, {{7, 1}}),                              // one symbol
      lengthsOf(272, {{7, 5}}),                              // one symbol, any length
      lengthsOf(19, {{0, 1}, {1, 1}, {2, 1}}),               // over-full
      lengthsOf(19, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}),       // over-full
      lengthsOf(19, {{0, 1}, {1, 2}}),                       // code space left over
      lengthsOf(19, {{0, 1}, {1, 17}, {2, 17}}),             // longer than 16 bits
  };
  for (size_t i = 0; i < invalid.size(); ++i) EXPECT_FALSE(Built(invalid[i]).ok) << i;
}

// Every used symbol is found at its canonical code, for codes up to 16 bits
// and whatever bits follow it.
TEST(BuildCodeTable, MatchesCanonicalAssignmentForLongCodes) {
  std::vector<std::vector<uint8_t>> codes;
  std::vector<uint8_t> chain(272, 0);  // lengths 1 to 15, then two of 16
  for (uint32_t s = 0; s < 15; ++s) chain[s * 17] = static_cast<uint8_t>(s + 1);
  chain[255] = 16;
  chain[271] = 16;
  codes.push_back(chain);
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) {
    std::vector<uint32_t> used;
    for (uint32_t s = 0; s < 272; ++s)
      if (rng() % 3 != 0) used.push_back(s);
    codes.push_back(randomCode(used, 272, rng, true));
  }
  for (size_t c = 0; c < codes.size(); ++c) {
    const Built t(codes[c]);
    ASSERT_TRUE(t.ok) << c;
    const std::vector<Code> want = canonicalCodes(codes[c]);
    for (uint32_t s = 0; s < 272; ++s) {
      if (want[s].length == 0) continue;
      const uint64_t bits = reversed(want[s].bits, want[s].length) | (uint64_t{rng()} << want[s].length);
      ASSERT_EQ(t.decode(bits), std::make_pair(s, static_cast<uint32_t>(want[s].length))) << c << " " << s;
    }
  }
}

// Every literal, distance slot 0 and the end-of-block mark.
std::vector<uint8_t> literalAndSlotZeroLengths() {
  std::vector<uint8_t> lengths = literalOnlyMainLengths();
  lengths[256] = 10;
  lengths[271] = 10;
  return lengths;
}

// One block: the given table specs for the two codes, then literals and
// perhaps a match.
struct BlockSpec {
  std::vector<uint8_t> mainLengths = literalAndSlotZeroLengths();
  TableSpec mainTable = planTable(literalAndSlotZeroLengths());
  std::vector<uint8_t> lengthLengths = minimalLengthLengths();
  TableSpec lengthTable = planTable(minimalLengthLengths());

  std::vector<uint8_t> stream(const std::vector<uint8_t>& text, bool withMatch = false) const {
    StreamBuilder s;
    s.startBit().table(mainTable).useMainCode(mainLengths).table(lengthTable).useLengthCode(lengthLengths);
    s.literals(text);
    if (withMatch) s.match(1, 4);
    return s.endOfBlock().endBit(1).finish();
  }
};

TEST(ReadCodeTable, RunCodesSetTheirCounts) {
  struct Case {
    uint32_t zeros;                  // unused symbols in front of the used ones
    std::vector<PreCodeOp> leading;  // how a planned table sends them
  };
  const std::vector<Case> cases = {
      {2, {{0, 0}, {0, 0}}}, {18, {{1, 15}}}, {19, {{1, 15}, {0, 0}}}, {20, {{2, 0}}}, {220, {{2, 200}}}};
  for (const Case& c : cases) {
    std::vector<uint32_t> used{271};
    for (uint32_t s = c.zeros; s < 256; ++s) used.push_back(s);
    std::mt19937 rng(c.zeros);
    BlockSpec plan;
    plan.mainLengths = randomCode(used, 272, rng, false);
    plan.mainTable = planTable(plan.mainLengths);
    ASSERT_GE(plan.mainTable.ops.size(), c.leading.size());
    for (size_t i = 0; i < c.leading.size(); ++i) {
      EXPECT_EQ(plan.mainTable.ops[i].symbol, c.leading[i].symbol) << c.zeros;
      EXPECT_EQ(plan.mainTable.ops[i].extra, c.leading[i].extra) << c.zeros;
    }
    const std::vector<uint8_t> text = {static_cast<uint8_t>(c.zeros), 0xFE, static_cast<uint8_t>(c.zeros + 5)};
    const UnpackRun run = runUnpack(plan.stream(text));
    EXPECT_EQ(run.result, kUnpackOk) << c.zeros;
    EXPECT_EQ(run.output, text) << c.zeros;
  }
}

TEST(ReadCodeTable, UnusedSymbolsOneByOne) {
  BlockSpec plan;
  plan.mainTable = planTable(plan.mainLengths, false);
  plan.lengthTable = planTable(plan.lengthLengths, false);
  const std::vector<uint8_t> text = {'a', 0xFF, 0};
  EXPECT_EQ(runUnpack(plan.stream(text, true)).output, (std::vector<uint8_t>{'a', 0xFF, 0, 0, 0, 0, 0}));
}

// A run that reaches past the table's last symbol is cut there; the table
// stays readable.
TEST(ReadCodeTable, RunPastTheLastSymbolIsCut) {
  for (uint32_t z : {0u, 100u}) {
    BlockSpec plan;
    plan.lengthTable.z = z;
    plan.lengthTable.ops = {{3, 0}, {3, 0}, {2, static_cast<uint16_t>(z == 0 ? 511 : 200)}};
    plan.lengthTable.preLengths = {0, 0, 1, 1};  // pre-code symbols 2 and 3
    plan.lengthTable.t = 15;
    const UnpackRun run = runUnpack(plan.stream({'x'}, true));
    EXPECT_EQ(run.result, kUnpackOk) << z;
    EXPECT_EQ(run.output, std::vector<uint8_t>(5, 'x')) << z;
  }
}

// Pre-code lengths of 7 (3 bits and a 0 bit) and 16 (3 bits, nine 1 bits
// and a 0 bit) are read to their end: the lengths behind them decode.
TEST(ReadCodeTable, LongPreCodeLengths) {
  BlockSpec plan;
  std::vector<uint32_t> pre;
  for (uint32_t i = 0; i < 15; ++i) pre.push_back(i + 1);
  pre.push_back(16);
  pre.push_back(16);
  for (TableSpec* table : {&plan.mainTable, &plan.lengthTable}) {
    table->preLengths = pre;
    table->t = 2;
  }
  StreamBuilder probe;
  probe.table(TableSpec{18, {7}, 0, {}, {}});
  const uint64_t sevenCost = probe.bitCount() - 5 - 9;
  StreamBuilder probe16;
  probe16.table(TableSpec{18, {16}, 0, {}, {}});
  EXPECT_EQ(sevenCost, 4u);
  EXPECT_EQ(probe16.bitCount() - 5 - 9, 13u);
  const UnpackRun run = runUnpack(plan.stream({'p', 'q'}, true));
  EXPECT_EQ(run.result, kUnpackOk);
  EXPECT_EQ(run.output, (std::vector<uint8_t>{'p', 'q', 'q', 'q', 'q', 'q'}));
}

TEST(ReadCodeTable, InvalidTablesGiveResultTwo) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> streams;
  {
    BlockSpec plan;  // T of 19: no pre-code length is sent
    plan.mainTable = TableSpec{19, {}, 0, {}, {}};
    streams.push_back({"T 19", StreamBuilder().startBit().table(plan.mainTable).field(0, 32).finish()});
    plan.mainTable.t = 31;
    streams.push_back({"T 31", StreamBuilder().startBit().table(plan.mainTable).field(0, 32).finish()});
  }
  for (uint32_t z : {272u, 511u}) {  // Z of n or more: no symbol is used
    StreamBuilder s;
    s.startBit().table(TableSpec{17, {1, 1}, z, {}, {}}).field(0, 32);
    streams.push_back({"Z", s.finish()});
  }
  {
    BlockSpec plan;  // an over-full pre-code
    plan.mainTable.preLengths = {1, 1, 1};
    plan.mainTable.t = 16;
    StreamBuilder s;
    s.startBit().table(TableSpec{16, {1, 1, 1}, 0, {}, {}}).field(0, 32);
    streams.push_back({"pre-code", s.finish()});
  }
  {
    BlockSpec plan;  // the length code incomplete
    std::vector<uint8_t> lengths(254, 0);
    lengths[0] = 1;
    lengths[1] = 2;
    plan.lengthTable = planTable(lengths);
    plan.lengthLengths = lengths;
    streams.push_back({"length code", plan.stream({'a'})});
  }
  {
    // A pre-code length above 16: 7 and then only 1 bits up to the end of
    // the input. Reading it stops at the tenth 1 bit.
    StreamBuilder s;
    s.startBit().field(18, 5).field(7, 3);
    for (int i = 0; i < 63; ++i) s.field(1, 1);  // to the last bit of the last byte
    streams.push_back({"pre-code length 17", s.finish()});
  }
  for (const auto& [name, stream] : streams) {
    const UnpackRun run = runUnpack(stream);
    EXPECT_EQ(run.result, kUnpackBadTable) << name;
    EXPECT_TRUE(run.calls.empty()) << name;
  }
}

}  // namespace
}  // namespace sfx::test
