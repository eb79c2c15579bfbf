// The block's fixed items (the end-of-block mark and the end bit), the
// distance slots, and the counts a parser hands the block splitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "encoder/BitReader.h"
#include "pack/encoder/BitWriter.h"
#include "pack/encoder/BlockSplitter.h"
#include "pack/encoder/BlockWriter.h"
#include "pack/encoder/CanonicalCodes.h"
#include "pack/encoder/CodeTableWriter.h"
#include "pack/encoder/ItemSink.h"

namespace sfx::pack {
namespace {

TEST(Block, EndsWithMarkAndEndBit) {
  for (bool last : {false, true}) {
    const std::vector<LzItem> items = {LzItem::literal('a'), LzItem::match(10, 1)};
    SymbolCounts counts;
    counts.add(items.data(), items.size());
    BlockCodes codes;
    buildBlockCodes(counts, codes);
    // A block with one match still pads its length code to two symbols.
    int lengthSymbols = 0;
    for (uint8_t l : codes.lengthLengths) lengthSymbols += l != 0;
    EXPECT_EQ(lengthSymbols, 2);

    BitWriter out;
    writeBlock(out, items.data(), items.size(), codes, last);
    EXPECT_EQ(out.bitCount(), blockBits(counts, codes));
    const std::vector<uint8_t> bytes = out.finish();
    test::BitReader in(bytes);
    in.skip(codes.tableBits);
    uint16_t mainCodes[kMainSymbols], lengthCodes[kLengthSymbols];
    assignCanonicalCodes(codes.mainLengths, kMainSymbols, mainCodes);
    assignCanonicalCodes(codes.lengthLengths, kLengthSymbols, lengthCodes);
    EXPECT_EQ(in.code(codes.mainLengths['a']), mainCodes['a']);
    EXPECT_EQ(in.code(codes.mainLengths[256]), mainCodes[256]);  // slot 0: distance 1
    EXPECT_EQ(in.code(codes.lengthLengths[7]), lengthCodes[7]);  // length 10
    EXPECT_EQ(in.code(codes.mainLengths[271]), mainCodes[271]);
    EXPECT_EQ(in.field(14), 0x3FFFu);
    EXPECT_EQ(in.bit(), last ? 1u : 0u);
  }
}

TEST(Block, DistanceSlotsAndExtraFields) {
  const struct {
    uint32_t distance, slot, extraBits, extra;
  } cases[] = {{1, 0, 0, 0},     {2, 1, 0, 0},         {3, 2, 1, 0},        {4, 2, 1, 1},
               {5, 3, 2, 0},     {256, 8, 7, 127},     {257, 9, 8, 0},      {16384, 14, 13, 8191},
               {16385, 15, 14, 0}, {32767, 15, 14, 0x3FFE}};
  for (const auto& c : cases) {
    EXPECT_EQ(distanceSlot(c.distance), c.slot) << c.distance;
    EXPECT_EQ(slotExtraBits(c.slot), c.extraBits) << c.distance;
    EXPECT_EQ(slotExtraValue(c.distance, c.slot), c.extra) << c.distance;
    EXPECT_EQ(distanceSlotFlat(c.distance), c.slot) << c.distance;
    EXPECT_EQ(slotExtraBitsFlat(c.slot), c.extraBits) << c.distance;
  }
}

// Counts a parser gathers unit by unit must cut and count blocks exactly as
// the splitter's own count of the items does: at unit edges, with a short
// last unit, and with a single unit.
TEST(Block, CountsGatheredWhileParsingSplitAsTheSplitterCounts) {
  constexpr size_t kUnit = 64;
  for (const size_t count : {kUnit - 1, kUnit, kUnit + 1, 20 * kUnit, 20 * kUnit + 17}) {
    SCOPED_TRACE(count);
    // Two halves of different statistics, so that there is a cut to find.
    std::mt19937 rng(static_cast<uint32_t>(count));
    std::vector<LzItem> items(count);
    UnitCounts unitCounts;
    unitCounts.granularity = kUnit;
    unitCounts.prepare(count);
    ItemSink sink(items.data(), unitCounts);
    for (size_t i = 0; i < count; ++i) {
      if (rng() % 3 == 0) {
        sink.match(3 + rng() % (i < count / 2 ? 8 : 200), 1 + rng() % (i < count / 2 ? 40 : 32767));
      } else {
        sink.literal(static_cast<uint8_t>(i < count / 2 ? 'a' + rng() % 4 : rng()));
      }
    }
    EXPECT_EQ(sink.finish(), items.data() + count);
    for (const bool confirm : {false, true}) {
      std::vector<SymbolCounts> counted, given;
      const std::vector<size_t> ends = splitBlocks(items.data(), count, kUnit, false, confirm, &counted);
      EXPECT_EQ(splitBlocks(items.data(), count, kUnit, false, confirm, &given, &unitCounts), ends);
      ASSERT_EQ(given.size(), counted.size());
      for (size_t b = 0; b < given.size(); ++b) {
        EXPECT_EQ(0, std::memcmp(&given[b], &counted[b], sizeof(SymbolCounts))) << "block " << b;
      }
    }
  }
}

// The vector path writes eight items a lane each and appends them from a
// buffer of 512: it must give the plain loop's bits at every distance slot
// and length, for counts that leave part of a lane group or of the buffer,
// and with codes of every length up to 16 bits.
TEST(Block, BothItemPathsWriteTheSameBits) {
  if (!wideItemsAvailable()) GTEST_SKIP() << "this processor has no AVX2 and BMI2";
  for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{511},
                             size_t{512}, size_t{513}, size_t{20000}}) {
    for (const bool skewed : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << (skewed ? " skewed" : " even"));
      std::mt19937 rng(static_cast<uint32_t>(count) * 2 + skewed);
      std::vector<LzItem> items(count);
      for (LzItem& item : items) {
        // Every slot's first and last distance, and the longest lengths.
        const uint32_t slotEnd = 1u << (rng() % 16);
        const uint32_t distance = rng() % 2 ? slotEnd : std::min(32767u, slotEnd / 2 + 1);
        const uint32_t length = rng() % 4 ? 3 + rng() % 40 : kMaxMatch - rng() % 3;
        item = rng() % 2 ? LzItem::literal(static_cast<uint8_t>(rng()))
                         : LzItem::match(length, distance);
      }
      SymbolCounts counts;
      counts.add(items.data(), count);
      // Skewed, the codes are built for weights that double from symbol to
      // symbol, which the length limit cuts to 16 bits.
      SymbolCounts weights = counts;
      if (skewed) {
        for (int s = 0; s < kMainSymbols; ++s) {
          weights.main[s] = weights.main[s] ? 1u << (s % 24) : 0;
        }
        for (int s = 0; s < kLengthSymbols; ++s) {
          weights.length[s] = weights.length[s] ? 1u << (s % 24) : 0;
        }
      }
      BlockCodes codes;
      buildBlockCodes(weights, codes);
      BitWriter plain, wide;
      plain.putField(5, 3);  // a partly filled byte before the block
      wide.putField(5, 3);
      writeBlock(plain, items.data(), count, codes, true, LoopPath::kPlain);
      writeBlock(wide, items.data(), count, codes, true, LoopPath::kWide);
      EXPECT_EQ(plain.bitCount(), 3 + blockBits(counts, codes));
      EXPECT_EQ(wide.finish(), plain.finish());
    }
  }
}

}  // namespace
}  // namespace sfx::pack
