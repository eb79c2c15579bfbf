// The output splitter: block boundaries, files begun and finished inside
// blocks, passing over, write failures and the files at the stream's end.
#include <gtest/gtest.h>

#include "extract/ExtractFixture.h"

namespace sfx::test {
namespace {

class Splitter : public ExtractFixture {};

size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(Splitter, FilesComeOutWholeWhateverTheBlockBoundaries) {
  // An empty file between two others, and block sizes that end a file
  // exactly at a block's end, split every file, or hold the whole stream.
  const Bytes a = patternBytes(10, 1), c = patternBytes(22, 2), d = patternBytes(8, 3);
  for (size_t blockSize : {1u, 7u, 10u, 11u, 32u, 40u, 64u}) {
    SCOPED_TRACE(blockSize);
    Extraction x;
    ArchiveBuilder archive;
    archive.addFile("A.BIN", a);
    archive.addFile("B.BIN", {});
    archive.addFile("C.BIN", c);
    archive.addFile("D.BIN", d).attributes = kAttrReadOnly | kAttrArchive;
    x.prepare(archive.records);

    EXPECT_EQ(x.feed(archive.data, blockSize), 1);
    EXPECT_EQ(x.platform.fileData("A.BIN"), a);
    EXPECT_EQ(x.platform.fileData("B.BIN"), Bytes{});
    EXPECT_EQ(x.platform.fileData("C.BIN"), c);
    EXPECT_EQ(x.platform.fileData("D.BIN"), d);
    EXPECT_EQ(x.platform.node("D.BIN")->attributes, kAttrReadOnly | kAttrArchive);
    EXPECT_EQ(x.platform.node("A.BIN")->attributes, kAttrArchive);
    EXPECT_EQ(x.platform.node("C.BIN")->time, 0x6000);
    EXPECT_EQ(x.platform.node("C.BIN")->date, 0x5A21);
    EXPECT_EQ(count(x.platform.console(), "Extracting"), 4u);
    EXPECT_EQ(count(x.platform.console(), "\r\nMoving."), 4u);
    EXPECT_TRUE(x.state.extract.allFilesDone);
    EXPECT_EQ(x.state.extract.outputFile, kNoFile);
    EXPECT_EQ(x.platform.openHandles(), 1) << "only the dir temp file";
    // One dot per block; only the last block stops the stream.
    EXPECT_EQ(x.blockResults.size(), (40 + blockSize - 1) / blockSize);
    for (size_t i = 0; i + 1 < x.blockResults.size(); ++i) EXPECT_EQ(x.blockResults[i], 0) << i;
  }
}

TEST_F(Splitter, OneBlockEndsOneFileHoldsSmallOnesAndBeginsAnother) {
  ArchiveBuilder archive;
  archive.addFile("A", bytesOf("aaaaaa"));
  archive.addFile("B", bytesOf("bb"));
  archive.addFile("C", bytesOf("c"));
  archive.addFile("D", bytesOf("dddddd"));
  prepare(archive.records);

  uint8_t first[4] = {'a', 'a', 'a', 'a'};
  EXPECT_EQ(splitBlock(&state, first, 4), 0);
  EXPECT_EQ(state.extract.streamPosition, 4u);
  Bytes second = bytesOf("aabbcdd");
  EXPECT_EQ(splitBlock(&state, second.data(), 7), 0);
  EXPECT_EQ(platform.console(),
            "." + extractingLine("A") + "." + "\r\nMoving." + extractingLine("B") + "\r\nMoving." +
                extractingLine("C") + "\r\nMoving." + extractingLine("D"));
  EXPECT_EQ(fileText("A"), "aaaaaa");
  EXPECT_EQ(fileText("B"), "bb");
  EXPECT_EQ(fileText("C"), "c");
  EXPECT_EQ(fileText("D"), "dd");  // still open, goes on in the next block
  EXPECT_NE(state.extract.outputFile, kNoFile);
  EXPECT_EQ(platform.openHandles(), 2);  // the dir temp file and D
}

TEST_F(Splitter, BlockBeforeTheFirstFileOnlyAdvances) {
  // A directory record's length moves every later file along the stream.
  DirectoryRecord gap = directoryEntry("GAP");
  gap.length = 50;
  prepare({gap, fileEntry("F", 3)});
  EXPECT_EQ(state.directory.currentFile.streamStart, 50u);

  Bytes block(20, 'x');
  EXPECT_EQ(splitBlock(&state, block.data(), 20), 0);
  EXPECT_EQ(platform.console(), ".");
  EXPECT_EQ(state.extract.streamPosition, 20u);
  EXPECT_FALSE(platform.exists("F"));
}

TEST_F(Splitter, StopsAtOnceAfterTheLastFile) {
  prepare({fileEntry("ONLY", 3)});
  Bytes block = bytesOf("abcdefgh");
  EXPECT_EQ(splitBlock(&state, block.data(), 8), 1);
  EXPECT_EQ(fileText("ONLY"), "abc");
  EXPECT_TRUE(state.extract.allFilesDone);
  EXPECT_EQ(state.extract.streamPosition, 0u) << "a stopping call leaves the position";
}

TEST_F(Splitter, DiskFullInAFilesLastBlockDeletesItAndStops) {
  prepare({fileEntry("A", 4), fileEntry("BIG", 100), fileEntry("C", 4)});
  platform.setDiskCapacity(platform.fileData(kDirTempName).size() + 4 + 60);
  Bytes stream = patternBytes(108, 4);
  EXPECT_EQ(feed(stream, 64), 1);
  EXPECT_TRUE(platform.exists("A"));
  EXPECT_FALSE(platform.exists("BIG"));
  EXPECT_FALSE(platform.exists("C")) << "no file is begun after a write error";
  EXPECT_TRUE(state.extract.writeError);
  EXPECT_EQ(state.extract.outputFile, kNoFile);
  const std::string message = "\r\nError: cannot write to file! DISK FULL?\a\r\n";
  EXPECT_TRUE(platform.console().ends_with(extractingLine("BIG") + "." + message))
      << "no \"Moving.\" after the error";
}

TEST_F(Splitter, WriteErrorInAFileThatGoesOnLeavesItForTheRunToDiscard) {
  prepare({fileEntry("BIG", 100)});
  platform.addFault({TestPlatform::Op::kWrite, 1, "BIG", TestPlatform::FaultKind::kShort, 1});
  EXPECT_EQ(feed(patternBytes(100, 5), 32), 1);
  EXPECT_EQ(blockResults.size(), 1u);
  EXPECT_NE(state.extract.outputFile, kNoFile);
  EXPECT_TRUE(platform.exists("BIG"));
  EXPECT_TRUE(discardIncompleteOutput(state));
  EXPECT_FALSE(platform.exists("BIG"));
  EXPECT_EQ(state.extract.outputFile, kNoFile);
  EXPECT_FALSE(discardIncompleteOutput(state));
}

TEST_F(Splitter, EmptyFilesAtTheStreamsEndAreMadeAfterIt) {
  // B is only a shared prefix, C is empty: neither has a stream byte, and
  // both begin exactly where the stream ends.
  ArchiveBuilder archive;
  archive.addFile("A", bytesOf("0123456789"));
  archive.addFile("B", bytesOf("0123"), kTopLevel, 4);
  archive.addFile("C", {});
  prepare(archive.records);
  EXPECT_EQ(feed(archive.data, 32768), 0);
  EXPECT_FALSE(platform.exists("B"));

  finishFilesAtStreamEnd(state);
  EXPECT_EQ(fileText("B"), "0123");
  EXPECT_EQ(fileText("C"), "");
  EXPECT_EQ(platform.node("C")->date, 0x5A21);
  EXPECT_TRUE(state.extract.allFilesDone);
  EXPECT_EQ(state.directory.filesReached, 3);
}

TEST_F(Splitter, EmptyFilesAtTheEndAreNotMadeWhenTheStreamEndedShort) {
  prepare({fileEntry("A", 10), fileEntry("B", 0)});
  EXPECT_EQ(feed(bytesOf("01234"), 32768), 0);
  finishFilesAtStreamEnd(state);
  EXPECT_FALSE(platform.exists("B"));
  EXPECT_FALSE(state.extract.allFilesDone);
}

TEST_F(Splitter, InconsistentLengthsNeverReachOutsideTheBlock) {
  // A prefix longer than the file wraps its stream length; the directory
  // is wrong, but the splitter must stay inside the block.
  prepare({fileEntry("A", 5), fileEntry("B", 2, kTopLevel, 0xFFFFFFF0u), fileEntry("C", 3)});
  Bytes stream = patternBytes(200, 6);
  feed(stream, 64);
  EXPECT_EQ(platform.fileData("A"), Bytes(stream.begin(), stream.begin() + 5));
}

}  // namespace
}  // namespace sfx::test
