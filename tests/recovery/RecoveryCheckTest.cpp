// The recovery record check and repair over the test double's file system:
// the program file is built here from the record's definitions (check bytes,
// parity XOR, integrity value), damaged on purpose, checked and repaired.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/Format.h"
#include "platform/double/TestPlatform.h"
#include "recovery/Checksums.h"
#include "recovery/RecoveryCheck.h"
#include "run/RunState.h"

namespace sfx {
namespace {

// The check opens this path again by itself, so the file added, the platform's own path and
// state->ownPath are all set to it.
const std::string kOwnPath = "C:\\SFX.EXE";
// Printed when no sector is bad and the integrity value matches; the empty line is part of it.
const std::string kOk = "Ok.\r\n\r\n";
// Carries no line end: what follows shows the answer, "*\r\n\r\n" after a repair, "\r\n" when
// declined, nothing when Esc ends the run.
const std::string kOverwrite = "Bad sector(s) found!  Overwrite?";
const std::string kDamaged = "WARNING! DRR damaged! Continue/Unpack/Quit ?";
const std::string kTooMany = "TOO MANY WRONG SECTOR IN SAME AREA!\r\n";

// One such line per sector whose check byte does not match; the number is the sector's area, its
// index modulo the area count.
std::string wrong(int area) { return "WRONG SECTOR, AREA: " + std::to_string(area) + "\r\n"; }

// A program file: `archiveStart` bytes of load image, the protected area,
// and its recovery record (check bytes, parity block, trailer).
struct ProgramFile {
  // Length of the filler in front of the protected area, which therefore starts at this file
  // offset.
  uint32_t archiveStart = 0;
  uint16_t sectorSize = 0;
  uint16_t areaCount = 0;
  std::vector<uint8_t> protectedArea;
  // One per sector, in sector order, computed on the zero-padded sector.
  std::vector<uint8_t> checkBytes;
  // areaCount slots of sectorSize bytes; slot k is the XOR of every sector whose index modulo
  // areaCount is k.
  std::vector<uint8_t> parity;
  // Goes only into the trailer; the check takes it from state->trailer, not from the file, so a
  // record cut short still has one.
  uint16_t recordCheck = 0;

  // The seeded generator fixes each case's data; the record is built at once, so tests that edit
  // checkBytes or parity later must call computeRecordCheck again.
  ProgramFile(uint32_t start, uint32_t length, uint16_t s, uint16_t a, unsigned seed)
      : archiveStart(start), sectorSize(s), areaCount(a) {
    std::mt19937 random(seed);
    protectedArea.resize(length);
    for (uint8_t& b : protectedArea) b = static_cast<uint8_t>(random());
    buildRecord();
  }

  // Rounds up: 1000 bytes in 512-byte sectors make 2 sectors; an empty area makes none, leaving no
  // check bytes and an all-zero parity block.
  uint32_t sectors() const { return static_cast<uint32_t>((protectedArea.size() + sectorSize - 1) / sectorSize); }

  // Sector i padded with zeros past the area's end: with 1000 bytes and S = 512, sector 1 holds
  // 488 data bytes and 24 zeros.
  std::vector<uint8_t> sector(uint32_t i) const {
    std::vector<uint8_t> bytes(sectorSize, 0);
    for (uint32_t j = 0; j < sectorSize && i * sectorSize + j < protectedArea.size(); ++j) {
      bytes[j] = protectedArea[i * sectorSize + j];
    }
    return bytes;
  }

  void buildRecord() {
    checkBytes.clear();
    parity.assign(size_t{sectorSize} * areaCount, 0);
    for (uint32_t i = 0; i < sectors(); ++i) {
      std::vector<uint8_t> bytes = sector(i);
      checkBytes.push_back(sectorCheckByte(bytes.data(), sectorSize));
      // With four areas and ten sectors, sectors 2 and 6 XOR into slot 2, so the slot and sector 2
      // together can rebuild sector 6.
      for (uint32_t j = 0; j < sectorSize; ++j) parity[(i % areaCount) * sectorSize + j] ^= bytes[j];
    }
    computeRecordCheck();
  }

  void computeRecordCheck() {
    uint16_t s = 0;
    for (uint8_t t : checkBytes) s = foldCheckByte(s, t);
    uint32_t e = 0;
    // Parity is folded as little-endian 32-bit words; a tail of fewer than four bytes would be
    // left out.
    for (size_t i = 0; i + 4 <= parity.size(); i += 4) e = foldParityWord(e, loadLe32(parity.data() + i));
    recordCheck = static_cast<uint16_t>(s ^ static_cast<uint16_t>(e));
  }

  BlockTrailer trailer() const {
    BlockTrailer t{};
    // The protected area's length, which is also the distance from the archive start to the
    // record's first byte.
    t.blockOffset = static_cast<uint32_t>(protectedArea.size());
    t.sectorSize = sectorSize;
    t.areaCount = areaCount;
    t.blockType = kBlockRecoveryRecord;
    t.recordCheck = recordCheck;
    copyBytes(t.magic, kTrailerMagic, 4);
    return t;
  }

  // File layout: filler, protected area, check bytes, parity block, packed trailer; the record
  // starts at archiveStart + protectedArea.size(), where check() seeks.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(archiveStart, 0x4D);
    out.insert(out.end(), protectedArea.begin(), protectedArea.end());
    out.insert(out.end(), checkBytes.begin(), checkBytes.end());
    out.insert(out.end(), parity.begin(), parity.end());
    uint8_t t[kBlockTrailerSize];
    storeBlockTrailer(t, trailer());
    out.insert(out.end(), t, t + kBlockTrailerSize);
    return out;
  }
};

class RecoveryCheck : public testing::Test {
 protected:
  // Tests that loop over cases build their own platform and state instead, so call counts, handles
  // and console start empty for each case.
  void SetUp() override {
    state = std::make_unique<RunState>();
    initRunState(*state, platform);
    std::copy(kOwnPath.begin(), kOwnPath.end(), state->ownPath);
  }

  // Puts the program file on disk, as the walk would leave things: the
  // archive handle at the record's first byte, the trailer in the state.
  void install(const ProgramFile& file, uint8_t attributes = kAttrArchive) {
    // Attributes default to archive only; the read-only case passes more to see them cleared by
    // the repair.
    platform.addFile(kOwnPath, file.bytes(), attributes);
    platform.setOwnPath(kOwnPath);
    state->archiveStart = file.archiveStart;
    state->trailer = file.trailer();
    // This open is the archive handle that expectClean allows to stay open.
    ASSERT_TRUE(platform.open(kOwnPath.c_str(), OpenMode::kRead, &state->archive));
  }

  // Runs the check with the archive handle at the record (again).
  std::string check(const ProgramFile& file, const std::string& keys = "") {
    // Clearing first makes the result just this call's output; the queued keys answer its prompts
    // in order.
    platform.clearConsole();
    platform.pushKeys(keys);
    // Puts the handle back at the record's first byte, since an earlier check in the same test has
    // moved it.
    uint32_t at = 0;
    EXPECT_TRUE(platform.seek(state->archive, static_cast<int32_t>(file.archiveStart + file.protectedArea.size()),
                              SeekFrom::kStart, &at));
    checkRecoveryRecord(*state);
    return platform.console();
  }

  // Flips one byte of the program file on disk.
  void damage(uint32_t filePosition) { platform.node(kOwnPath)->data.at(filePosition) ^= 0x5A; }

  // The check must close every handle it opened and free every block it took.
  void expectClean() {
    EXPECT_EQ(platform.openHandles(), 1);  // the archive handle only
    EXPECT_EQ(platform.blocksInUse(), 0);
  }

  TestPlatform platform;
  std::unique_ptr<RunState> state;
};

// Edge cases: an empty area (no sectors), 13 bytes in 4-byte sectors (a one-byte last sector), 64
// areas of one sector each (65280 = 64 x 1020), and 1025 sectors over 7 areas.
TEST_F(RecoveryCheck, IntactRecordsPrintOk) {
  const struct {
    uint32_t length;
    uint16_t sectorSize, areaCount;
  } cases[] = {
      {1000, 512, 1},   {1000, 512, 2},     {2000, 512, 4},   {4096 * 3, 4096, 15}, {3000, 4, 64},
      {2048, 4, 3},     {4 * 1025, 4, 7},   {0, 512, 4},      {13, 4, 1},           {65280, 1020, 64},
      {5000, 4096, 1},  {512 * 64, 512, 64},
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    std::copy(kOwnPath.begin(), kOwnPath.end(), run.ownPath);
    ProgramFile file(300, c.length, c.sectorSize, c.areaCount, seed++);
    fresh.addFile(kOwnPath, file.bytes());
    run.archiveStart = file.archiveStart;
    run.trailer = file.trailer();
    uint32_t at = 0;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    ASSERT_TRUE(fresh.seek(run.archive, static_cast<int32_t>(300 + c.length), SeekFrom::kStart, &at));
    checkRecoveryRecord(run);
    EXPECT_EQ(fresh.console(), kOk) << c.length << " " << c.sectorSize << " " << c.areaCount;
    // An intact record must be checked without a single write.
    EXPECT_EQ(fresh.calls(TestPlatform::Op::kWrite), 0);
    EXPECT_EQ(fresh.fileData(kOwnPath), file.bytes());
    EXPECT_EQ(fresh.openHandles(), 1);
    EXPECT_EQ(fresh.blocksInUse(), 0);
  }
}

TEST_F(RecoveryCheck, RepairRestoresTheDamagedSectorAndASecondCheckSaysOk) {
  // A = 4: sector 6 belongs to area 2.
  ProgramFile file(1234, 64 * 10, 64, 4, 2);
  install(file);
  // Offsets 17 and 63 both fall in sector 6 (bytes 384 to 447): one bad sector, one area line, one
  // write.
  damage(file.archiveStart + 6 * 64 + 17);
  damage(file.archiveStart + 6 * 64 + 63);
  EXPECT_EQ(check(file, "y"), wrong(2) + kOverwrite + "*\r\n\r\n");
  EXPECT_EQ(platform.fileData(kOwnPath), file.bytes());
  EXPECT_EQ(platform.calls(TestPlatform::Op::kWrite), 1);
  expectClean();
  // A second run on the repaired file finds nothing, so the written bytes match their check byte.
  EXPECT_EQ(check(file), kOk);
}

// Only Y or y repairs; N, n and a key with no character decline with a line end; Esc prints
// nothing more and sets run.ended.
TEST_F(RecoveryCheck, OverwritePromptKeys) {
  const struct {
    const char* name;
    KeyEvent key;
    bool repaired;
    bool ends;
  } cases[] = {
      {"Y", {'Y', 0x15}, true, false},       {"y", {'y', 0x15}, true, false},
      {"N", {'N', 0x31}, false, false},      {"n", {'n', 0x31}, false, false},
      {"F1", {0, 0x3B}, false, false},       {"Esc", {0x1B, kScanEsc}, false, true},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    std::copy(kOwnPath.begin(), kOwnPath.end(), run.ownPath);
    ProgramFile file(100, 4000, 256, 3, 3);
    std::vector<uint8_t> damaged = file.bytes();
    // Sector 11 spans offsets 2816 to 3071, and 11 modulo 3 is 2.
    damaged[100 + 3000] ^= 1;  // sector 11, area 2
    fresh.addFile(kOwnPath, damaged);
    run.archiveStart = 100;
    run.trailer = file.trailer();
    uint32_t at = 0;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    // 100 filler bytes plus 4000 protected bytes: the record's first byte.
    ASSERT_TRUE(fresh.seek(run.archive, 4100, SeekFrom::kStart, &at));
    fresh.pushKey(c.key.charCode, c.key.scanCode);
    checkRecoveryRecord(run);

    std::string after = c.ends ? "" : c.repaired ? "*\r\n\r\n" : "\r\n";
    EXPECT_EQ(fresh.console(), wrong(2) + kOverwrite + after) << c.name;
    EXPECT_EQ(fresh.fileData(kOwnPath), c.repaired ? file.bytes() : damaged) << c.name;
    EXPECT_EQ(run.ended, c.ends) << c.name;
    EXPECT_EQ(fresh.openHandles(), 1) << c.name;
    EXPECT_EQ(fresh.blocksInUse(), 0) << c.name;
  }
}

TEST_F(RecoveryCheck, AreaWithSeveralDamagedSectorsIsLeftAlone) {
  // A = 4: sectors 1, 5 and 9 are in area 1, sector 3 alone in area 3.
  ProgramFile file(64, 32 * 12, 32, 4, 4);
  install(file);
  for (uint32_t s : {1, 3, 5, 9}) damage(file.archiveStart + s * 32 + s);
  std::vector<uint8_t> before = platform.fileData(kOwnPath);
  // Reported in sector order: sectors 1 and 3 once each, then sectors 5 and 9, each a further bad
  // sector in area 1, with the too-many line; only sector 3 is rebuilt, in a single write.
  EXPECT_EQ(check(file, "Y"), wrong(1) + wrong(3) + wrong(1) + kTooMany + wrong(1) + kTooMany + kOverwrite + "*\r\n\r\n");
  std::vector<uint8_t> after = platform.fileData(kOwnPath);
  EXPECT_EQ(platform.calls(TestPlatform::Op::kWrite), 1);
  for (uint32_t s = 0; s < 12; ++s) {
    uint32_t at = file.archiveStart + s * 32;
    bool restored = s == 3;
    for (uint32_t j = 0; j < 32; ++j) {
      uint8_t expected = restored ? file.protectedArea[s * 32 + j] : before[at + j];
      ASSERT_EQ(after[at + j], expected) << "sector " << s;
    }
  }
  // Sector 3 is gone from the report; area 1 still holds three bad sectors, so nothing is rebuilt
  // and 'n' declines.
  EXPECT_EQ(check(file, "n"), wrong(1) + wrong(1) + kTooMany + wrong(1) + kTooMany + kOverwrite + "\r\n");
}

// Flipping a check byte makes its intact sector look bad and breaks the integrity value, so the
// damaged-record prompt follows the sector line.
TEST_F(RecoveryCheck, DamagedRecordPromptKeys) {
  const struct {
    const char* name;
    KeyEvent key;
    const char* after;  // output behind the prompt
    bool ends;
  } cases[] = {
      {"C continues", {'C', 0x2E}, "\r\n", false},
      {"c continues", {'c', 0x2E}, "\r\n", false},
      {"any other key continues", {'x', 0x2D}, "\r\n", false},
      {"a key without a character continues", {0, 0x50}, "\r\n", false},
      {"U unpacks", {'U', 0x16}, "\r\n", false},
      {"u unpacks", {'u', 0x16}, "\r\n", false},
      {"Q quits", {'Q', 0x10}, "", true},
      {"q quits", {'q', 0x10}, "", true},
      {"Esc quits", {0x1B, kScanEsc}, "", true},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    std::copy(kOwnPath.begin(), kOwnPath.end(), run.ownPath);
    // A damaged check byte: sector 2 looks damaged, and the integrity value
    // no longer matches.
    ProgramFile file(50, 512 * 5, 512, 2, 5);
    std::vector<uint8_t> damaged = file.bytes();
    // Byte 2 past the area's end is sector 2's check byte; 2 modulo 2 areas gives area 0.
    damaged[50 + 512 * 5 + 2] ^= 0x10;
    fresh.addFile(kOwnPath, damaged);
    run.archiveStart = 50;
    run.trailer = file.trailer();
    uint32_t at = 0;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    ASSERT_TRUE(fresh.seek(run.archive, 50 + 512 * 5, SeekFrom::kStart, &at));
    fresh.pushKey(c.key.charCode, c.key.scanCode);
    // Answers the overwrite prompt when the first key lets the check go on; keysLeft shows whether
    // it was read.
    fresh.pushKeys("n");
    checkRecoveryRecord(run);

    // Which cases continue is taken from their names containing "continue", so renaming a case
    // changes what is expected of it.
    bool continues = std::string(c.name).find("continue") != std::string::npos;
    std::string expected = wrong(0) + kDamaged + c.after + (continues ? kOverwrite + "\r\n" : "");
    EXPECT_EQ(fresh.console(), expected) << c.name;
    // U and u leave the check without the overwrite prompt, so the 'n' stays queued, yet they do
    // not end the run.
    EXPECT_EQ(fresh.keysLeft(), continues ? 0u : 1u) << c.name;
    EXPECT_EQ(run.ended, c.ends) << c.name;
    EXPECT_EQ(fresh.calls(TestPlatform::Op::kWrite), 0) << c.name;
    EXPECT_EQ(fresh.openHandles(), 1) << c.name;
    EXPECT_EQ(fresh.blocksInUse(), 0) << c.name;
  }
}

TEST_F(RecoveryCheck, ReadOnlyProgramFileIsRepairedAndLeftWithoutAttributes) {
  ProgramFile file(512, 4096, 512, 8, 6);
  // Every attribute bit is set; after the repair the file has none, not the ones it had.
  install(file, kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
  damage(file.archiveStart + 4000);
  // Offset 4000 is in sector 7 (3584 to 4095), area 7 of 8.
  EXPECT_EQ(check(file, "y"), wrong(7) + kOverwrite + "*\r\n\r\n");
  EXPECT_EQ(platform.fileData(kOwnPath), file.bytes());
  EXPECT_EQ(platform.node(kOwnPath)->attributes, 0);
  expectClean();
}

TEST_F(RecoveryCheck, ShortLastSectorIsRebuiltWithoutTouchingTheRecord) {
  // L = 1,000 and S = 512: the second sector holds 488 bytes, completed with
  // 24 zeros for its check byte and parity. Its rebuilt slot is 512 bytes;
  // only the 488 that belong to the protected area are written back.
  ProgramFile file(700, 1000, 512, 2, 7);
  install(file);
  damage(file.archiveStart + 999);
  damage(file.archiveStart + 512);
  // Both flips are in sector 1 (512 to 999), area 1; the record behind it at area offset 1000 must
  // stay as built.
  EXPECT_EQ(check(file, "y"), wrong(1) + kOverwrite + "*\r\n\r\n");
  EXPECT_EQ(platform.fileData(kOwnPath), file.bytes());
  EXPECT_EQ(check(file), kOk);

  // The same with one area: both sectors share the slot.
  ProgramFile one(700, 1000, 512, 1, 8);
  // The file is replaced while the archive handle stays open; the state's trailer is swapped too,
  // since the check takes the geometry from it.
  platform.node(kOwnPath)->data = one.bytes();
  state->trailer = one.trailer();
  // Offset 600 is in sector 1; with one area, sector 0 and the single slot rebuild it.
  damage(one.archiveStart + 600);
  EXPECT_EQ(check(one, "y"), wrong(0) + kOverwrite + "*\r\n\r\n");
  EXPECT_EQ(platform.fileData(kOwnPath), one.bytes());
}

// Each geometry here is rejected: the check prints one line and stops before any read or
// allocation, without ending the run.
TEST_F(RecoveryCheck, RecordOutsideTheLimitsIsNotChecked) {
  const struct {
    uint16_t sectorSize, areaCount;
  } cases[] = {{0, 1}, {2, 1}, {6, 4}, {4100, 1}, {8192, 1}, {65532, 1}, {512, 0}, {512, 65}, {4096, 16}, {1024, 64}};
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    std::copy(kOwnPath.begin(), kOwnPath.end(), run.ownPath);
    ProgramFile file(10, 100, 4, 1, 9);
    fresh.addFile(kOwnPath, file.bytes());
    run.archiveStart = 10;
    run.trailer = file.trailer();
    // Only the state's trailer changes; the file keeps its valid 4x1 record.
    run.trailer.sectorSize = c.sectorSize;
    run.trailer.areaCount = c.areaCount;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    checkRecoveryRecord(run);
    EXPECT_EQ(fresh.console(), "Recovery record not usable!\r\n") << c.sectorSize << " " << c.areaCount;
    // The one open counted is the test's own.
    EXPECT_EQ(fresh.calls(TestPlatform::Op::kOpen), 1);
    EXPECT_EQ(fresh.calls(TestPlatform::Op::kRead), 0);
    EXPECT_EQ(fresh.calls(TestPlatform::Op::kAllocateBlock), 0);
    EXPECT_FALSE(run.ended);
  }
}

TEST_F(RecoveryCheck, ParityCutShortCountsAsZeros) {
  // The file ends 10 bytes into the parity block: the check goes on as if
  // the rest of the block (and the trailer behind it) were zeros.
  ProgramFile file(40, 64 * 6, 64, 3, 10);
  std::vector<uint8_t> bytes = file.bytes();
  // Parity starts after 40 filler, 384 protected and 6 check bytes, at offset 430; the file is cut
  // 10 bytes into it.
  size_t parityStart = 40 + 64 * 6 + file.checkBytes.size();
  bytes.resize(parityStart + 10);
  std::vector<uint8_t> parity = file.parity;
  std::fill(parity.begin() + 10, parity.end(), 0);
  ProgramFile seen = file;
  seen.parity = parity;
  // The trailer given to the check holds the integrity value of the zero-filled parity, so Ok
  // comes only if the missing bytes are taken as zeros.
  seen.computeRecordCheck();

  platform.addFile(kOwnPath, bytes);
  state->archiveStart = 40;
  state->trailer = seen.trailer();
  ASSERT_TRUE(platform.open(kOwnPath.c_str(), OpenMode::kRead, &state->archive));
  EXPECT_EQ(check(file), kOk);
  // And the answer does not depend on what the buffer held before.
  EXPECT_EQ(check(file), kOk);
}

TEST_F(RecoveryCheck, CheckBytesCutShortCountAsZeros) {
  // Eight sectors, but the file ends after three check bytes: the other
  // five are taken as 0, and each sector whose real check byte is not 0
  // is reported.
  ProgramFile file(40, 16 * 8, 16, 8, 11);
  std::vector<uint8_t> bytes = file.bytes();
  bytes.resize(40 + 16 * 8 + 3);
  ProgramFile seen = file;
  std::fill(seen.checkBytes.begin() + 3, seen.checkBytes.end(), 0);
  // No parity byte is on disk at all, so the whole block counts as zeros.
  std::fill(seen.parity.begin(), seen.parity.end(), 0);
  seen.computeRecordCheck();

  platform.addFile(kOwnPath, bytes);
  state->archiveStart = 40;
  state->trailer = seen.trailer();
  ASSERT_TRUE(platform.open(kOwnPath.c_str(), OpenMode::kRead, &state->archive));
  std::string expected;
  for (uint32_t s = 3; s < 8; ++s) {
    // With eight areas each sector is its own area, so wrong(s) names the sector as well.
    if (file.checkBytes[s] != 0) expected += wrong(s);
  }
  // Guards against a seed where all five real check bytes are zero, which would leave nothing to
  // test.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(check(file, "n"), expected + kOverwrite + "\r\n");
}

// Each case injects one fault into an otherwise identical run with sector 2 damaged and 'y'
// queued.
TEST_F(RecoveryCheck, ResourceFailures) {
  const struct {
    const char* name;
    TestPlatform::Fault fault;
    std::string output;
  } cases[] = {
      {"second open fails", {TestPlatform::Op::kOpen, 1}, ""},
      {"no memory for the parity buffer", {TestPlatform::Op::kAllocateBlock, 1}, "Not enough mem for DRR-check\r\n"},
      // Reads: parity block, check-byte window, then sectors 0, 1, 2 ...
      {"first sector read fails", {TestPlatform::Op::kRead, 3}, "READ ERROR!\r\n\r\n"},
      {"second handle cannot be positioned", {TestPlatform::Op::kSeek, 1}, "READ ERROR!\r\n\r\n"},
      {"read after a damaged sector fails", {TestPlatform::Op::kRead, 6}, wrong(2) + "READ ERROR!\r\n\r\n"},
      // A sector that comes up short before the protected area's end would
      // pair later sectors with the wrong check bytes.
      {"sector read comes up short", {TestPlatform::Op::kRead, 4, "", TestPlatform::FaultKind::kShort, 1}, "READ ERROR!\r\n\r\n"},
      {"reopening for writing fails", {TestPlatform::Op::kOpen, 2}, wrong(2) + kOverwrite},
      {"rebuilt sector cannot be written", {TestPlatform::Op::kWrite, 1}, wrong(2) + kOverwrite + "<WRITE ERROR!>\r\n\r\n"},
      {"rebuilt sector written short", {TestPlatform::Op::kWrite, 1, "", TestPlatform::FaultKind::kShort, 1}, wrong(2) + kOverwrite + "<WRITE ERROR!>\r\n\r\n"},
      // A parity block that cannot be read counts as zeros: the integrity
      // value no longer matches ('y' continues, the next key declines).
      {"parity block read fails", {TestPlatform::Op::kRead, 1}, wrong(2) + kDamaged + "\r\n" + kOverwrite + "\r\n"},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    std::copy(kOwnPath.begin(), kOwnPath.end(), run.ownPath);
    // 128-byte sectors over 4 areas: six sectors, sector 2 in area 2.
    ProgramFile file(20, 128 * 6, 128, 4, 12);
    std::vector<uint8_t> damaged = file.bytes();
    // Byte 5 of sector 2.
    damaged[20 + 2 * 128 + 5] ^= 0xFF;
    fresh.addFile(kOwnPath, damaged);
    run.archiveStart = 20;
    run.trailer = file.trailer();
    uint32_t at = 0;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    ASSERT_TRUE(fresh.seek(run.archive, 20 + 128 * 6, SeekFrom::kStart, &at));
    // Added after the test's own open, so kOpen 1 is the check's first open and kOpen 2 its
    // reopening for writing.
    fresh.addFault(c.fault);
    fresh.pushKeys("y");
    checkRecoveryRecord(run);
    EXPECT_EQ(fresh.console(), c.output) << c.name;
    EXPECT_EQ(fresh.openHandles(), 1) << c.name;
    EXPECT_EQ(fresh.blocksInUse(), 0) << c.name;
  }
}

TEST_F(RecoveryCheck, DamagedCountDoesNotWrapToOk) {
  // 65,536 sectors, every one failing its check byte (the record itself is
  // consistent): a 16-bit count would wrap to 0 and report "Ok.".
  ProgramFile file(16, 4 * 65536, 4, 64, 13);
  // Flipping bit 0 makes each stored check byte differ from its sector's; recomputing keeps the
  // integrity value consistent, so no damaged-record prompt appears.
  for (uint8_t& t : file.checkBytes) t ^= 0x01;
  file.computeRecordCheck();
  install(file);
  std::string out = check(file, "n");
  // Only the tail is compared, since every sector adds its own line before the prompt.
  EXPECT_EQ(out.substr(out.size() - kOverwrite.size() - 2), kOverwrite + "\r\n");
  EXPECT_EQ(out.find("Ok."), std::string::npos);
}

}  // namespace
}  // namespace sfx
