// The walk over the trailing blocks: the order in which blocks reach their
// handlers, the endings of the walk (also on trailers that point at
// themselves or forward), the messages, and what the walk does and does not
// do to the dir temp file.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/Format.h"
#include "container/TrailingBlocks.h"
#include "engine/StreamAdapters.h"
#include "platform/double/TestPlatform.h"
#include "recovery/Checksums.h"
#include "run/RunState.h"
#include "support/StreamBuilder.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kOwnPath = "C:\\SFX.EXE";
const std::string kPrompt = "\r\nPress any key to continue";
const std::string kErase = "\r" + std::string(25, ' ') + "\r";
const std::string kUnknown = "Unknown comment type!\r\n";
const std::string kUnpackError = "Error unpacking COMMENT!\r\n";

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The program file from the archive start on: a header-sized stand-in for
// the archive, then trailing blocks appended one by one, each followed by
// its trailer.
struct ProgramFile {
  uint32_t archiveStart;
  Bytes bytes;

  explicit ProgramFile(uint32_t start = 700) : archiveStart(start), bytes(start, 0x4D) {
    Bytes archive = bytesOf("YRM>\x13\x00 archive data stands here");
    bytes.insert(bytes.end(), archive.begin(), archive.end());
  }

  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }

  // A block of `payload`; the trailer's `blockOffset` is the block's own
  // unless `offset` says otherwise.
  void block(uint8_t type, const Bytes& payload, std::optional<uint32_t> offset = {}, uint16_t sectorSize = 0,
             uint16_t areaCount = 0, uint16_t recordCheck = 0) {
    BlockTrailer t{};
    t.blockOffset = offset ? *offset : size() - archiveStart;
    t.sectorSize = sectorSize;
    t.areaCount = areaCount;
    t.blockType = type;
    t.reserved = 1;
    t.recordCheck = recordCheck;
    copyBytes(t.magic, kTrailerMagic, 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    uint8_t raw[kBlockTrailerSize];
    storeBlockTrailer(raw, t);
    bytes.insert(bytes.end(), raw, raw + kBlockTrailerSize);
  }

  // A comment block: `plain` as a stream of literals, scrambled from the
  // block's start.
  void comment(uint8_t type, const Bytes& plain, std::optional<uint32_t> offset = {}) {
    Bytes stream = test::literalOnlyStream(plain);
    scrambleBytes(stream.data(), static_cast<uint32_t>(stream.size()), 0);
    block(type, stream, offset);
  }

  // A recovery record over everything from the archive start to here;
  // returns the record's file position.
  uint32_t record(uint16_t sectorSize, uint16_t areaCount) {
    uint32_t length = size() - archiveStart;
    uint32_t sectors = (length + sectorSize - 1) / sectorSize;
    Bytes checks, parity(size_t{sectorSize} * areaCount, 0);
    for (uint32_t i = 0; i < sectors; ++i) {
      Bytes sector(sectorSize, 0);
      for (uint32_t j = 0; j < sectorSize && i * sectorSize + j < length; ++j) {
        sector[j] = bytes[archiveStart + i * sectorSize + j];
      }
      checks.push_back(sectorCheckByte(sector.data(), sectorSize));
      for (uint32_t j = 0; j < sectorSize; ++j) parity[(i % areaCount) * sectorSize + j] ^= sector[j];
    }
    uint16_t s = 0;
    for (uint8_t t : checks) s = foldCheckByte(s, t);
    uint32_t e = 0;
    for (size_t i = 0; i < parity.size(); i += 4) e = foldParityWord(e, loadLe32(parity.data() + i));
    Bytes payload = checks;
    payload.insert(payload.end(), parity.begin(), parity.end());
    uint32_t at = size();
    block(kBlockRecoveryRecord, payload, {}, sectorSize, areaCount, static_cast<uint16_t>(s ^ static_cast<uint16_t>(e)));
    return at;
  }
};

class TrailingBlocks : public testing::Test {
 protected:
  void SetUp() override {
    state = std::make_unique<RunState>();
    initRunState(*state, platform);
    std::copy(kOwnPath.begin(), kOwnPath.end(), state->ownPath);
    state->workSegment = platform.allocateWorkSegment();
  }

  // Installs the file and walks it with the archive handle open.
  std::string walk(const ProgramFile& file, const std::string& keys = "") {
    platform.addFile(kOwnPath, file.bytes);
    platform.pushKeys(keys);
    state->archiveStart = file.archiveStart;
    EXPECT_TRUE(platform.open(kOwnPath.c_str(), OpenMode::kRead, &state->archive));
    walkTrailingBlocks(*state);
    return platform.console();
  }

  std::string shown(const std::string& text) { return text + kPrompt + kErase; }

  // Should the walk ever go round in a loop, a failing seek ends it (every
  // round seeks twice), and the test sees the repeated output instead of
  // hanging.
  static void loopNet(TestPlatform& platform) { platform.addFault({TestPlatform::Op::kSeek, 100}); }

  TestPlatform platform;
  std::unique_ptr<RunState> state;
};

TEST_F(TrailingBlocks, FileWithoutTrailerMagicShowsNothing) {
  ProgramFile file;
  file.comment(kBlockTextComment, bytesOf("hidden"));
  file.bytes.back() = 'c';  // "YRMc"
  EXPECT_EQ(walk(file), "");
  EXPECT_EQ(platform.calls(TestPlatform::Op::kCreate), 0);
  EXPECT_TRUE(platform.videoLog().empty());
}

TEST_F(TrailingBlocks, FileTooShortForATrailerShowsNothing) {
  ProgramFile file(0);
  file.bytes.resize(10);
  EXPECT_EQ(walk(file), "");
  EXPECT_EQ(platform.calls(TestPlatform::Op::kRead), 0);
}

TEST_F(TrailingBlocks, SinglePlainCommentIsShownAndLeftInTheDirTempFile) {
  ProgramFile file;
  file.comment(kBlockTextComment, bytesOf("Hello,\r\nworld.\r\n"));
  EXPECT_EQ(walk(file), shown("Hello,\r\nworld.\r\n"));
  EXPECT_EQ(platform.fileData(kDirTempName), bytesOf("Hello,\r\nworld.\r\n"));
  EXPECT_EQ(platform.node(kDirTempName)->attributes, kAttrArchive);
  EXPECT_EQ(state->dirTemp, kNoFile);
  EXPECT_EQ(platform.openHandles(), 1);
  EXPECT_FALSE(state->ended);
}

TEST_F(TrailingBlocks, NewestBlockComesFirst) {
  ProgramFile file;
  file.comment(kBlockTextComment, bytesOf("oldest"));
  file.comment(kBlockCellComment, {'M', 0x1E, 'i', 0x1E, 'd', 0x1E});
  file.comment(kBlockTextComment, bytesOf("newest"));
  EXPECT_EQ(walk(file), shown("newest") + shown("") + shown("oldest"));
  EXPECT_EQ(platform.adapter().cellCharacter(0, 0), 'M');
}

TEST_F(TrailingBlocks, ExampleTrailerLeadsToTheCommentAtItsOffset) {
  ProgramFile file(1124);
  file.bytes.resize(file.archiveStart + 290572, 0xEE);
  file.comment(kBlockTextComment, bytesOf("far away"));
  const uint8_t example[kBlockTrailerSize] = {0x0C, 0x6F, 0x04, 0x00, 0, 0, 0, 0, 0x01, 0x01, 0, 0, 'Y', 'R', 'M', 'C'};
  EXPECT_TRUE(std::equal(example, example + 16, file.bytes.end() - 16));
  EXPECT_EQ(walk(file), shown("far away"));
}

TEST_F(TrailingBlocks, UnpackFailureIsReportedAndTheWalkGoesOn) {
  ProgramFile file;
  file.comment(kBlockTextComment, bytesOf("older"));
  // All one bits: the pre-code sends no lengths, so the first code table is
  // invalid.
  Bytes broken(40, 0xFF);
  scrambleBytes(broken.data(), static_cast<uint32_t>(broken.size()), 0);
  for (uint8_t type : {kBlockTextComment, kBlockRawPicture, uint8_t{3}}) file.block(type, broken);
  EXPECT_EQ(walk(file), kUnpackError + kUnpackError + kUnpackError + shown("older"));
  EXPECT_EQ(platform.videoLog(), std::vector<std::string>{"charattr 20 7 160"});
}

TEST_F(TrailingBlocks, UnknownTypesAreUnpackedThenReported) {
  for (uint8_t type : {0, 3, 8, 9, 255}) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    run.workSegment = fresh.allocateWorkSegment();
    ProgramFile file;
    file.comment(type, bytesOf("never shown"));
    fresh.addFile(kOwnPath, file.bytes);
    run.archiveStart = file.archiveStart;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    walkTrailingBlocks(run);
    EXPECT_EQ(fresh.console(), kUnknown) << int{type};
    EXPECT_EQ(fresh.fileData(kDirTempName), bytesOf("never shown")) << int{type};
    EXPECT_TRUE(fresh.videoLog().empty()) << int{type};
    EXPECT_EQ(fresh.keysPastScript(), 0) << int{type};
  }
}

TEST_F(TrailingBlocks, RecoveryRecordNeverTouchesTheDirTempFile) {
  platform.addFile(kDirTempName, bytesOf("left by an earlier run"));
  ProgramFile file;
  file.record(64, 4);
  EXPECT_EQ(walk(file), "Ok.\r\n\r\n");
  EXPECT_EQ(platform.calls(TestPlatform::Op::kCreate), 0);
  EXPECT_EQ(platform.fileData(kDirTempName), bytesOf("left by an earlier run"));
  EXPECT_EQ(platform.openHandles(), 1);
}

TEST_F(TrailingBlocks, CommentBehindTheRecordIsShownBeforeTheCheck) {
  ProgramFile file;
  file.comment(kBlockTextComment, bytesOf("before the record"));
  file.record(32, 2);
  file.comment(kBlockTextComment, bytesOf("behind the record"));
  EXPECT_EQ(walk(file), shown("behind the record") + "Ok.\r\n\r\n" + shown("before the record"));
}

TEST_F(TrailingBlocks, TrailersThatDoNotPointBackEndTheWalk) {
  // Each case: an older comment (never reached), then a newest trailer whose
  // block would start at or behind itself.
  const struct {
    const char* name;
    int64_t delta;  // block start relative to the trailer's own position
  } cases[] = {
      {"points at itself", 16},
      {"points just behind itself", 17},
      {"points far forward", 100000},
      {"block inside the first 16 bytes of the file", -1},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    run.workSegment = fresh.allocateWorkSegment();
    ProgramFile file;
    file.comment(kBlockTextComment, bytesOf("older"));
    uint32_t trailerAt = file.size();
    // Positions are 32-bit: a block at file position 3 wraps its
    // previous trailer's position round to the top.
    uint32_t blockAt = c.delta < 0 ? 3 : static_cast<uint32_t>(trailerAt + c.delta);
    uint32_t offset = blockAt - file.archiveStart;
    file.block(kBlockTextComment, {}, offset);
    fresh.addFile(kOwnPath, file.bytes);
    run.archiveStart = file.archiveStart;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    loopNet(fresh);
    walkTrailingBlocks(run);
    EXPECT_EQ(fresh.console(), "") << c.name;
    EXPECT_EQ(fresh.calls(TestPlatform::Op::kCreate), 0) << c.name;
  }
}

TEST_F(TrailingBlocks, ForwardPointerInTheChainCannotLoop) {
  // The older trailer points at the end of the file, which would send the
  // walk back to the newest trailer for ever.
  ProgramFile file;
  file.bytes.resize(file.size() + 16, 0);  // room for a trailer to patch
  uint32_t olderTrailer = file.size() - 16;
  file.comment(kBlockTextComment, bytesOf("newest"));
  BlockTrailer forward{};
  forward.blockOffset = file.size() - file.archiveStart;
  forward.blockType = kBlockTextComment;
  copyBytes(forward.magic, kTrailerMagic, 4);
  storeBlockTrailer(file.bytes.data() + olderTrailer, forward);
  loopNet(platform);
  EXPECT_EQ(walk(file), shown("newest"));
}

TEST_F(TrailingBlocks, EscAtACommentEndsTheWalk) {
  ProgramFile file;
  file.comment(kBlockTextComment, bytesOf("older"));
  file.comment(kBlockTextComment, bytesOf("newest"));
  EXPECT_EQ(walk(file, "\x1B"), "newest" + kPrompt);
  EXPECT_TRUE(state->ended);
  EXPECT_FALSE(platform.exists(kDirTempName));
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(TrailingBlocks, EscAfterAPictureEndsTheWalk) {
  ProgramFile file;
  file.comment(kBlockTextComment, bytesOf("older"));
  Bytes picture(768 + 320 * 200, 0);
  file.comment(kBlockRawPicture, picture);
  EXPECT_EQ(walk(file, "\x1B"), "");
  EXPECT_TRUE(state->ended);
  EXPECT_EQ(platform.videoLog().front(), "mode 13");
  EXPECT_EQ(platform.videoLog().back(), "mode 3");
  EXPECT_FALSE(platform.exists(kDirTempName));
}

TEST_F(TrailingBlocks, EndingAtTheRecoveryPromptsEndsTheWalk) {
  const std::string kWrong = "WRONG SECTOR, AREA: 0\r\n";
  const struct {
    const char* name;
    bool damageRecord;  // a check byte instead of a sector
    std::string keys;
    std::string output;
  } cases[] = {
      {"Esc at Overwrite?", false, "\x1B", kWrong + "Bad sector(s) found!  Overwrite?"},
      {"q at DRR damaged", true, "q", kWrong + "WARNING! DRR damaged! Continue/Unpack/Quit ?"},
      {"Esc at DRR damaged", true, "\x1B", kWrong + "WARNING! DRR damaged! Continue/Unpack/Quit ?"},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    std::copy(kOwnPath.begin(), kOwnPath.end(), run.ownPath);
    run.workSegment = fresh.allocateWorkSegment();
    ProgramFile file;
    file.comment(kBlockTextComment, bytesOf("older"));
    uint32_t recordAt = file.record(64, 2);
    file.bytes[c.damageRecord ? recordAt : file.archiveStart + 1] ^= 0x20;
    fresh.addFile(kOwnPath, file.bytes);
    fresh.pushKeys(c.keys);
    run.archiveStart = file.archiveStart;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    walkTrailingBlocks(run);
    EXPECT_EQ(fresh.console(), c.output) << c.name;
    EXPECT_TRUE(run.ended) << c.name;
    EXPECT_EQ(fresh.keysLeft(), 0u) << c.name;
  }
}

TEST_F(TrailingBlocks, RepairedCommentIsShownAsRepaired) {
  // The older comment's stream is damaged inside the protected area; the
  // record rebuilds it before the walk reaches it.
  ProgramFile file;
  file.comment(kBlockTextComment, bytesOf("older, and whole again"));
  file.record(16, 8);
  ProgramFile damaged = file;
  damaged.bytes[file.archiveStart + 40] ^= 0xFF;
  platform.addFile(kOwnPath, damaged.bytes);
  platform.pushKeys("y");
  state->archiveStart = file.archiveStart;
  ASSERT_TRUE(platform.open(kOwnPath.c_str(), OpenMode::kRead, &state->archive));
  walkTrailingBlocks(*state);
  EXPECT_EQ(platform.console(), "WRONG SECTOR, AREA: 2\r\nBad sector(s) found!  Overwrite?*\r\n\r\n" +
                                    shown("older, and whole again"));
  EXPECT_EQ(platform.fileData(kOwnPath), file.bytes);
}

TEST_F(TrailingBlocks, CommentsAreSkippedWhenTheDirTempFileFails) {
  const struct {
    const char* name;
    TestPlatform::Fault fault;
    std::string output;
  } cases[] = {
      // No create: the walk ends, the older comment is never reached.
      {"create fails", {TestPlatform::Op::kCreate, 1}, ""},
      // No reopen: that comment is passed over, the walk goes on.
      {"reopen fails", {TestPlatform::Op::kOpen, 1, "$DIR$"}, "older" + kPrompt + kErase},
      {"seek to the end fails", {TestPlatform::Op::kSeek, 1}, ""},
      {"seek to the block fails", {TestPlatform::Op::kSeek, 2}, ""},
      {"seek to the previous trailer fails", {TestPlatform::Op::kSeek, 3}, "newest" + kPrompt + kErase},
      {"trailer read comes up short", {TestPlatform::Op::kRead, 1, "", TestPlatform::FaultKind::kShort, 1}, ""},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    run.workSegment = fresh.allocateWorkSegment();
    ProgramFile file;
    file.comment(kBlockTextComment, bytesOf("older"));
    file.comment(kBlockTextComment, bytesOf("newest"));
    fresh.addFile(kOwnPath, file.bytes);
    run.archiveStart = file.archiveStart;
    ASSERT_TRUE(fresh.open(kOwnPath.c_str(), OpenMode::kRead, &run.archive));
    fresh.addFault(c.fault);
    walkTrailingBlocks(run);
    EXPECT_EQ(fresh.console(), c.output) << c.name;
    EXPECT_EQ(run.dirTemp, kNoFile) << c.name;
    EXPECT_EQ(fresh.openHandles(), 1) << c.name;
  }
}

}  // namespace
}  // namespace sfx
