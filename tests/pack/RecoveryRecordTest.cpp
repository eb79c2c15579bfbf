// The recovery record's layout: one check byte per sector (a short last
// sector padded with zeros), the parity slots by area, the integrity value
// and the trailer fields. The check byte and sums themselves are tested
// with the program's recovery check.
#include <gtest/gtest.h>

#include <random>

#include "pack/RecoveryRecord.h"
#include "recovery/Checksums.h"

namespace sfx::pack {
namespace {

struct Built {
  std::vector<uint8_t> checkBytes;
  std::vector<uint8_t> parity;
  BlockTrailer trailer;
};

Built build(const std::vector<uint8_t>& data, uint16_t sectorSize, uint16_t areas, size_t piece = 7) {
  Built b;
  RecoveryBuilder builder(sectorSize, areas, [&](const uint8_t* bytes, size_t count) {
    b.checkBytes.insert(b.checkBytes.end(), bytes, bytes + count);
  });
  // Fed in odd pieces: sectors must not depend on how the bytes arrive.
  for (size_t at = 0; at < data.size(); at += piece) {
    builder.add(data.data() + at, std::min(piece, data.size() - at));
  }
  builder.finish();
  b.parity = builder.parity();
  b.trailer = builder.trailer();
  return b;
}

TEST(RecoveryRecord, SmallRecordMatchesTheWorkedValues) {
  // Two 4-byte sectors: 00 00 00 00 (check byte 25h) and 61 62 63 00 (9Fh).
  const Built b = build({0, 0, 0, 0, 0x61, 0x62, 0x63, 0}, 4, 2, 3);
  EXPECT_EQ(b.checkBytes, (std::vector<uint8_t>{0x25, 0x9F}));
  EXPECT_EQ(b.parity, (std::vector<uint8_t>{0, 0, 0, 0, 0x61, 0x62, 0x63, 0}));
  // s: 0025h, then rotated 004Ah + 9Fh = 00E9h; e: 0, then 00636261h.
  EXPECT_EQ(b.trailer.recordCheck, 0x00E9 ^ 0x6261);
  EXPECT_EQ(b.trailer.blockOffset, 8u);
  EXPECT_EQ(b.trailer.sectorSize, 4);
  EXPECT_EQ(b.trailer.areaCount, 2);
  EXPECT_EQ(b.trailer.blockType, kBlockRecoveryRecord);
  EXPECT_EQ(b.trailer.reserved, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.trailer.magic), 4), "YRMC");
}

TEST(RecoveryRecord, SectorsGoToAreasAndTheLastIsPaddedWithZeros) {
  // 7 sectors of 16 bytes and 5 more bytes, over 3 areas.
  std::vector<uint8_t> data(7 * 16 + 5);
  std::mt19937 rng(3);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng());
  const Built b = build(data, 16, 3);

  std::vector<uint8_t> padded = data;
  padded.resize(8 * 16, 0);
  ASSERT_EQ(b.checkBytes.size(), 8u);
  std::vector<uint8_t> parity(3 * 16, 0);
  uint16_t s = 0;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(b.checkBytes[i], sectorCheckByte(&padded[i * 16], 16)) << "sector " << i;
    for (int k = 0; k < 16; ++k) parity[(i % 3) * 16 + k] ^= padded[i * 16 + k];
    s = foldCheckByte(s, b.checkBytes[i]);
  }
  EXPECT_EQ(b.parity, parity);
  uint32_t e = 0;
  for (size_t i = 0; i < parity.size(); i += 4) {
    e = foldParityWord(e, parity[i] | parity[i + 1] << 8 | parity[i + 2] << 16 | uint32_t{parity[i + 3]} << 24);
  }
  EXPECT_EQ(b.trailer.recordCheck, static_cast<uint16_t>(s ^ (e & 0xFFFF)));
  EXPECT_EQ(b.trailer.blockOffset, data.size());
}

TEST(RecoveryRecord, GeometryLimits) {
  struct Case {
    uint32_t sector, areas;
    bool ok;
  } const cases[] = {{4, 1, true},     {4096, 15, true}, {512, 64, true}, {512, 16, true},
                     {0, 1, false},    {2, 1, false},    {6, 1, false},   {4100, 1, false},
                     {512, 0, false},  {512, 65, false}, {4096, 16, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(recoveryGeometryProblem(c.sector, c.areas).empty(), c.ok) << c.sector << "x" << c.areas;
  }
}

}  // namespace
}  // namespace sfx::pack
