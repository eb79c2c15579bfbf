// The block's fixed items: the end-of-block mark and the end bit.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/BitReader.h"
#include "pack/encoder/BitWriter.h"
#include "pack/encoder/BlockWriter.h"
#include "pack/encoder/CanonicalCodes.h"
#include "pack/encoder/CodeTableWriter.h"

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
  }
}

}  // namespace
}  // namespace sfx::pack
