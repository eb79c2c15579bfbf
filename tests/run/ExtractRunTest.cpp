// Whole runs over real archives: the exact transcript, the overwrite prompt,
// the shared-prefix store, both methods, failures during the data phase and
// the clean-up each ending leaves.
#include <gtest/gtest.h>

#include "engine/StreamAdapters.h"
#include "run/RunFixture.h"

namespace sfx::test {
namespace {

class ExtractRun : public RunFixture {};

using Op = TestPlatform::Op;

// One file's line: the line is cleared, then the quoted path and a single dot; the run adds one
// more dot for each further block it writes.
std::string extracting(const std::string& path) {
  return kClearLine + "Extracting \"" + path + "\" .";
}
// Closing summary: the line is cleared, then the result and "n of n files." each end in CRLF, with
// the same count on both sides.
std::string ending(const char* result, int files) {
  const std::string n = std::to_string(files);
  return kClearLine + "\r\n" + result + "\r\n" + n + " of " + n + " files.\r\n";
}

TEST_F(ExtractRun, WholeTranscript) {
  ArchiveBuilder a;
  const uint16_t docs = a.addDirectory("DOCS");
  a.addFile("A.TXT", bytesOf("alpha"), docs).attributes = kAttrReadOnly | kAttrArchive;
  a.addFile("B.TXT", bytesOf("beta"));
  EXPECT_EQ(run(a.build()), kExitOk);
  // Each file's line is preceded by "Moving.", the first with one extra dot, and A.TXT's path is
  // built from its DOCS parent record.
  EXPECT_EQ(console(), "Moving.." + extracting("DOCS\\A.TXT") + "\r\nMoving." +
                           extracting("B.TXT") + "\r\nMoving." + ending("OK.", 2));
  EXPECT_EQ(leftOnDisk(), (std::vector<std::string>{"B.TXT", "DOCS", "DOCS\\A.TXT"}));
  EXPECT_EQ(platform.fileData("DOCS\\A.TXT"), bytesOf("alpha"));
  // The record's attributes are applied to the made file, including read-only.
  EXPECT_EQ(platform.node("DOCS\\A.TXT")->attributes, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(platform.node("B.TXT")->date, 0x5A21);
  // Every handle the run opened, on the archive and on the temp files, is closed by the end.
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(ExtractRun, DotPerBlockAcrossALargeFile) {
  ArchiveBuilder a;
  const Bytes big = patternBytes(100000, 31);
  a.addFile("BIG.BIN", big);
  EXPECT_EQ(run(a.build()), kExitOk);
  // 100,000 bytes leave the engine in 32,768-byte blocks and one of 1,696.
  EXPECT_EQ(console(), "Moving.." + extracting("BIG.BIN") + "..." + "\r\nMoving." + ending("OK.", 1));
  EXPECT_EQ(platform.fileData("BIG.BIN"), big);
}

TEST_F(ExtractRun, EveryAcceptedMethodExtracts) {
  // 0-3 and 8-11 go through the engine, 4 and 12 are stored; the wrong road
  // would garble the data.
  for (uint8_t method : {0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x09, 0x0A, 0x0B, 0x0C}) {
    SCOPED_TRACE(int(method));
    ArchiveBuilder a;
    a.method = method;
    // In 32,768-byte blocks, 70,000 bytes leave the engine as 32,768, 32,768 and 4,464, so a wrong
    // decoding path shows past the first block.
    const Bytes one = patternBytes(70000, 32), two = bytesOf("two");
    a.addFile("ONE", one);
    a.addFile("TWO", two);
    // Each method gets its own platform and run state, so no file from the previous pass is
    // present.
    TestPlatform p;
    p.addFile(kOwnPath, a.build());
    RunState s;
    initRunState(s, p);
    EXPECT_EQ(runProgram(s), kExitOk);
    EXPECT_TRUE(p.console().ends_with(ending("OK.", 2)));
    EXPECT_EQ(p.fileData("ONE"), one);
    EXPECT_EQ(p.fileData("TWO"), two);
  }
}

TEST_F(ExtractRun, DataStreamBeginsAtKeyPhaseZero) {
  // The directory stream is read to the end of the file, leaving the key
  // phase at its length; padding makes that every value mod 4.
  for (uint8_t method : {0x00, 0x04}) {
    for (size_t pad = 0; pad < 4; ++pad) {
      SCOPED_TRACE(testing::Message() << "method " << int(method) << " pad " << pad);
      ArchiveBuilder a;
      a.method = method;
      a.addFile("F", bytesOf("contents"));
      Bytes directory = compressedStream(recordBytes(a.records));
      // The size is rounded up past the next multiple of 4 and pad zeros are added, so the length
      // mod 4 equals pad: a 10-byte stream with pad 3 becomes 10 + 3 + 2 = 15 bytes.
      directory.resize(directory.size() + pad + (4 - directory.size() % 4), 0);
      a.directoryStream = directory;
      TestPlatform p;
      p.addFile(kOwnPath, a.build());
      RunState s;
      initRunState(s, p);
      EXPECT_EQ(runProgram(s), kExitOk);
      EXPECT_EQ(p.fileData("F"), bytesOf("contents"));
    }
  }
}

TEST_F(ExtractRun, SkippedFileStillCounts) {
  platform.addFile("B.TXT", bytesOf("mine"));
  // N answers the overwrite prompt for B.TXT, the one name already on disk.
  platform.pushKeys("N");
  ArchiveBuilder a;
  a.addFile("A.TXT", bytesOf("a"));
  a.addFile("B.TXT", bytesOf("b"));
  a.addFile("C.TXT", bytesOf("c"));
  EXPECT_EQ(run(a.build()), kExitOk);
  // After "File skipped" the next file's line follows directly, with no "Moving." between them,
  // and the skipped file still counts in "3 of 3".
  EXPECT_EQ(console(), "Moving.." + extracting("A.TXT") + "\r\nMoving." + extracting("B.TXT") +
                           "\r\n File exists, overwrite? (Y/N/A/S) File skipped\r\n" +
                           extracting("C.TXT") + "\r\nMoving." + ending("OK.", 3));
  EXPECT_EQ(platform.fileData("B.TXT"), bytesOf("mine"));
}

TEST_F(ExtractRun, SharedPrefixesThroughTheStore) {
  // The worked chain: Y shares 40 bytes with X, Z 60 with Y.
  const Bytes x = patternBytes(100, 33);
  // y is x's first 40 bytes plus 60 new ones, 100 in all; z is y's first 60 bytes plus 'z', 61 in
  // all.
  Bytes y(x.begin(), x.begin() + 40), z;
  const Bytes yTail = patternBytes(60, 34);
  y.insert(y.end(), yTail.begin(), yTail.end());
  z.assign(y.begin(), y.begin() + 60);
  z.push_back('z');
  ArchiveBuilder a;
  a.addFile("X", x);
  // The last argument is the shared-prefix length, so Y's first 40 bytes and Z's first 60 must
  // come from the file before each of them.
  a.addFile("Y", y, kTopLevel, 40);
  a.addFile("Z", z, kTopLevel, 60);
  EXPECT_EQ(run(a.build()), kExitOk);
  EXPECT_TRUE(console().ends_with(ending("OK.", 3)));
  EXPECT_EQ(platform.fileData("Y"), y);
  EXPECT_EQ(platform.fileData("Z"), z);
  // Both temp files are deleted once the run ends.
  EXPECT_FALSE(platform.exists(kRepTempName));
  EXPECT_FALSE(platform.exists(kDirTempName));
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(ExtractRun, NoStoreWithoutPrefixes) {
  // A file of the store's name would be truncated by a create.
  for (uint8_t version : {0x12, 0x13}) {
    SCOPED_TRACE(int(version));
    TestPlatform p;
    p.addFile(kRepTempName, bytesOf("keep"));
    ArchiveBuilder a;
    a.version = version;
    a.addFile("A", bytesOf("abc"));
    // Under version 0x12, B's record claims a two-byte prefix, yet B must come out whole from the
    // six stream bytes, so that version takes nothing from the store.
    a.addFile("B", bytesOf("abd"), kTopLevel, version == 0x12 ? 2 : 0);
    a.data = bytesOf("abcabd");  // no prefix is left out of the stream
    p.addFile(kOwnPath, a.build());
    RunState s;
    initRunState(s, p);
    EXPECT_EQ(runProgram(s), kExitOk);
    EXPECT_EQ(p.fileData("B"), bytesOf("abd"));
    EXPECT_EQ(p.fileData(kRepTempName), bytesOf("keep"));
  }
}

TEST_F(ExtractRun, StoreThatCannotBeCreatedFailsTheRun) {
  // Creating the store file fails, so the shared prefix Y needs has nowhere to go.
  platform.addFault({Op::kCreate, 0, "$REP$"});
  ArchiveBuilder a;
  a.addFile("X", bytesOf("shared, then X"));
  a.addFile("Y", bytesOf("shared, then Y"), kTopLevel, 8);
  EXPECT_EQ(run(a.build()), kExitOk);
  // The error is printed before X's line, and the summary counts only one file because Y is never
  // reached.
  EXPECT_EQ(console(), "Moving..\r\nError: cannot write to TEMPFILE!\a\r\n" + extracting("X") +
                           ending("Unpack error!", 1));
  EXPECT_EQ(leftOnDisk(), std::vector<std::string>{}) << "X was deleted, Y never made";
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(ExtractRun, DiskFullInAFileThatSpansBlocks) {
  ArchiveBuilder a;
  a.addFile("SMALL", bytesOf("small"));
  a.addFile("BIG", patternBytes(100000, 35));
  a.addFile("AFTER", bytesOf("after"));
  const Bytes program = a.build();
  // Room for the program plus 40,000 bytes: SMALL fits, but BIG's 100,000 bytes do not, so the
  // write fails partway through BIG.
  platform.setDiskCapacity(program.size() + 40000);
  EXPECT_EQ(run(program), kExitOk);
  const std::string out = console();
  EXPECT_NE(out.find("\r\nError: cannot write to file! DISK FULL?\a\r\n"), std::string::npos);
  // The run stops at BIG, so AFTER is never extracted and the summary reports two files.
  EXPECT_TRUE(out.ends_with(ending("Unpack error!", 2)));
  EXPECT_EQ(leftOnDisk(), std::vector<std::string>{"SMALL"}) << "no partial BIG, no temp files";
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(ExtractRun, TruncatedStreamsLeaveNoPartialFile) {
  for (uint8_t method : {0x00, 0x04}) {
    SCOPED_TRACE(int(method));
    ArchiveBuilder a;
    a.method = method;
    a.addFile("FIRST", bytesOf("first"));
    a.addFile("LONG", patternBytes(300000, 36));
    Bytes full = method == 0x04 ? a.data : compressedStream(a.data);
    // Only the first half of the data stream is kept, so LONG's 300,000 bytes cannot all be read.
    a.dataStream = Bytes(full.begin(), full.begin() + full.size() / 2);
    // A stored stream runs on into the directory stream and the end of the
    // file, which still fall short of LONG's length.
    TestPlatform p;
    p.addFile(kOwnPath, a.build());
    RunState s;
    initRunState(s, p);
    EXPECT_EQ(runProgram(s), kExitOk);
    // FIRST is complete and kept, while the part of LONG already written is removed.
    EXPECT_TRUE(p.console().ends_with(ending("Unpack error!", 2)));
    EXPECT_EQ(p.fileData("FIRST"), bytesOf("first"));
    EXPECT_FALSE(p.exists("LONG"));
    EXPECT_EQ(p.openHandles(), 0);
  }
}

TEST_F(ExtractRun, EmptyFilesAtTheEndOfTheStream) {
  for (uint8_t method : {0x00, 0x04}) {
    SCOPED_TRACE(int(method));
    ArchiveBuilder a;
    a.method = method;
    a.addFile("A", bytesOf("0123456789"));
    // PREFIX is entirely A's first four bytes and EMPTY has none, so both come after the last byte
    // of the data stream and must still be made.
    a.addFile("PREFIX", bytesOf("0123"), kTopLevel, 4);
    a.addFile("EMPTY", {});
    TestPlatform p;
    p.addFile(kOwnPath, a.build());
    RunState s;
    initRunState(s, p);
    EXPECT_EQ(runProgram(s), kExitOk);
    EXPECT_TRUE(p.console().ends_with(extracting("EMPTY") + "\r\nMoving." + ending("OK.", 3)));
    EXPECT_EQ(p.fileData("PREFIX"), bytesOf("0123"));
    EXPECT_TRUE(p.exists("EMPTY"));
  }
}

TEST_F(ExtractRun, UnsafePathsAreRefusedAndPassedOver) {
  ArchiveBuilder a;
  const uint16_t up = a.addDirectory("..");
  a.addFile("EVIL.TXT", bytesOf("evil"), up);
  a.addFile("\\ROOTED", bytesOf("rooted"));
  a.addFile("SAFE.TXT", bytesOf("safe"));
  EXPECT_EQ(run(a.build()), kExitOk);
  // A refused file's line ends with "Cannot create file" and CRLF, and the next line follows
  // without "Moving.".
  EXPECT_EQ(console(), "Moving.." + extracting("..\\EVIL.TXT") + "  Cannot create file\r\n" +
                           extracting("\\ROOTED") + "  Cannot create file\r\n" +
                           extracting("SAFE.TXT") + "\r\nMoving." + ending("OK.", 3));
  EXPECT_EQ(leftOnDisk(), std::vector<std::string>{"SAFE.TXT"});
  // Refused paths never reach the disk, not even as a parent directory.
  EXPECT_EQ(platform.calls(Op::kMakeDirectory), 0);
  EXPECT_EQ(platform.calls(Op::kCreate), 1 + 1) << "the dir temp file and SAFE.TXT only";
}

TEST_F(ExtractRun, RefusedFileFeedsItsSuccessorsPrefix) {
  ArchiveBuilder a;
  const uint16_t up = a.addDirectory("..");
  a.addFile("EVIL.TXT", bytesOf("shared head, evil"), up);
  // EVIL.TXT is refused, yet its first 12 bytes, "shared head,", must still be decoded so they can
  // serve as GOOD.TXT's prefix.
  a.addFile("GOOD.TXT", bytesOf("shared head, good"), kTopLevel, 12);
  EXPECT_EQ(run(a.build()), kExitOk);
  EXPECT_TRUE(console().ends_with(ending("OK.", 2)));
  EXPECT_EQ(platform.fileData("GOOD.TXT"), bytesOf("shared head, good"));
}

TEST_F(ExtractRun, NoFilesFound) {
  // Only directory records (made all the same), no record at all, and a
  // directory shorter than one record.
  ArchiveBuilder onlyDirectories;
  const uint16_t top = onlyDirectories.addDirectory("TOP");
  onlyDirectories.addDirectory("SUB", top);
  ArchiveBuilder empty;
  ArchiveBuilder partial;
  // Twenty bytes, shorter than one directory record.
  partial.directoryBytes = Bytes(20, 'A');
  const struct {
    const char* name;
    ArchiveBuilder archive;
    std::vector<std::string> left;
  } cases[] = {
      {"only directories", onlyDirectories, {"TOP", "TOP\\SUB"}},
      {"empty directory", empty, {}},
      {"partial record", partial, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform p;
    p.addDirectory("C:");
    p.addFile(kOwnPath, c.archive.build());
    RunState s;
    initRunState(s, p);
    EXPECT_EQ(runProgram(s), kExitOk);
    // Nothing but the banner and the message is printed: no "Moving." and no summary line.
    EXPECT_EQ(p.console(), kBanner + "No files found!\r\n");
    std::vector<std::string> left;
    for (const std::string& path : p.paths()) {
      if (path != kOwnPath && path != "C:") left.push_back(path);
    }
    EXPECT_EQ(left, c.left) << "the dir temp file is deleted";
    EXPECT_EQ(p.openHandles(), 0);
  }
}

TEST_F(ExtractRun, QuitAtTheRecoveryPromptEndsAtOnce) {
  // A recovery record whose integrity value is wrong asks before anything
  // is unpacked; Q ends the program there.
  ArchiveBuilder a;
  a.addFile("A", bytesOf("a"));
  Bytes program = a.build();
  BlockTrailer trailer{};
  // The block offset is counted from the end of the load image, where the trailer's block begins.
  trailer.blockOffset = static_cast<uint32_t>(program.size() - a.loadImageSize());
  trailer.sectorSize = 512;
  trailer.areaCount = 1;
  trailer.blockType = kBlockRecoveryRecord;
  trailer.recordCheck = 0xBEEF;
  std::copy(kTrailerMagic, kTrailerMagic + 4, trailer.magic);
  // Sectors are counted rounding up: an offset of 1,000 gives (1,000 + 511) / 512 = 2, so 2 + 512
  // zero bytes are appended.
  const uint32_t sectors = (trailer.blockOffset + 511) / 512;
  program.resize(program.size() + sectors + 512, 0);
  uint8_t trailerBytes[kBlockTrailerSize];
  storeBlockTrailer(trailerBytes, trailer);
  program.insert(program.end(), trailerBytes, trailerBytes + kBlockTrailerSize);
  // A lowercase q is accepted at the prompt.
  platform.pushKeys("q");
  EXPECT_EQ(run(program), kExitOk);
  // The run state records that the program ended there, before any extraction.
  EXPECT_TRUE(state.ended);
  EXPECT_NE(console().find("DRR damaged"), std::string::npos);
  EXPECT_EQ(console().find("Moving."), std::string::npos);
  EXPECT_TRUE(leftOnDisk().empty());
}

TEST_F(ExtractRun, DirTempFileCannotBeReopened) {
  // An open of the dir temp file fails after it has been written.
  platform.addFault({Op::kOpen, 1, "$DIR$"});
  ArchiveBuilder a;
  a.addFile("A", bytesOf("a"));
  EXPECT_EQ(run(a.build()), kExitOk);
  // Nothing is printed after the banner, and the dir temp file stays on disk because the run stops
  // before it can be removed.
  EXPECT_EQ(console(), "");
  EXPECT_EQ(leftOnDisk(), std::vector<std::string>{kDirTempName}) << "left on disk";
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(ExtractRun, SeekToTheDataFails) {
  // The archive's seeks: the archive start, the last trailer, the directory,
  // then the data.
  platform.addFault({Op::kSeek, 4, "SFX.EXE"});
  ArchiveBuilder a;
  a.addFile("A", bytesOf("a"));
  EXPECT_EQ(run(a.build()), kExitOk);
  // A failed seek to the data ends the run with just "Bad archive!", with no file line and no
  // summary.
  EXPECT_EQ(console(), "Bad archive!\r\n");
  EXPECT_TRUE(leftOnDisk().empty());
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(ExtractRun, EscAfterACommentEndsTheRun) {
  ArchiveBuilder a;
  a.addFile("A", bytesOf("a"));
  Bytes program = a.build();
  Bytes comment = compressedStream(bytesOf("Hello\r\n"));
  // The comment block is compressed and then scrambled from key phase 0, the way the run expects
  // to read it.
  scrambleBytes(comment.data(), static_cast<uint32_t>(comment.size()), 0);
  BlockTrailer trailer{};
  // The comment is appended right where the built program ends, so the offset is the program's
  // length beyond the load image.
  trailer.blockOffset = static_cast<uint32_t>(program.size() - a.loadImageSize());
  trailer.blockType = kBlockTextComment;
  std::copy(kTrailerMagic, kTrailerMagic + 4, trailer.magic);
  uint8_t trailerBytes[kBlockTrailerSize];
  storeBlockTrailer(trailerBytes, trailer);
  program.insert(program.end(), comment.begin(), comment.end());
  program.insert(program.end(), trailerBytes, trailerBytes + kBlockTrailerSize);
  // Esc is pressed after the comment is shown.
  platform.pushEsc();
  EXPECT_EQ(run(program), kExitOk);
  // No file is extracted and nothing is left on disk.
  EXPECT_EQ(console().find("Moving."), std::string::npos);
  EXPECT_TRUE(leftOnDisk().empty());
  EXPECT_EQ(platform.openHandles(), 0);
}

}  // namespace
}  // namespace sfx::test
