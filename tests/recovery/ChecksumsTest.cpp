/*
 * Pins the recovery checksums to fixed values: the check byte of a sector, the 16-bit running fold
 * of check bytes and the 32-bit fold of parity words.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recovery/Checksums.h"

namespace sfx {
namespace {

TEST(Checksums, SectorCheckBytes) {
  const std::vector<uint8_t> zeros4(4, 0), abc = {0x61, 0x62, 0x63, 0x00}, zeros512(512, 0);
  EXPECT_EQ(sectorCheckByte(zeros4.data(), 4), 0x25);
  EXPECT_EQ(sectorCheckByte(abc.data(), 4), 0x9F);
  EXPECT_EQ(sectorCheckByte(zeros512.data(), 512), 0x1B);
  EXPECT_EQ(sectorCheckByte(nullptr, 0), 0x6D);
}

TEST(Checksums, CheckByteSumLosesCarryOutOfLowByte) {
  uint16_t s = 0;
  for (uint8_t t : {1, 2, 3}) s = foldCheckByte(s, t);
  EXPECT_EQ(s, 0x0B);
  s = 0;
  // 0xFF gives 0x00FF; doubled to 0x01FE, adding 0xFF to its low byte leaves 0xFD and drops the
  // carry, so 0x01FD rather than 0x02FD.
  for (uint8_t t : {0xFF, 0xFF}) s = foldCheckByte(s, t);
  EXPECT_EQ(s, 0x1FD);
}

TEST(Checksums, ParitySum) {
  const struct {
    uint32_t a, b, sum;
  } cases[] = {{1, 2, 4}, {0xFFFFFFFF, 0, 0}, {0x80000000, 0, 2}};
  for (const auto& c : cases) EXPECT_EQ(foldParityWord(foldParityWord(0, c.a), c.b), c.sum) << c.a;
}

}  // namespace
}  // namespace sfx
