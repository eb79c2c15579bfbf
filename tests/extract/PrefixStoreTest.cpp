// The shared-prefix store: saving while the stream passes, copying into the
// next file, and what happens when the store fails.
#include <gtest/gtest.h>

#include "extract/ExtractFixture.h"

namespace sfx::test {
namespace {

class PrefixStore : public ExtractFixture {};

// X, Y sharing 40 bytes with X, Z sharing 60 with Y, W sharing 10 with Z
// (fewer than Z shared with Y: Z saves nothing).
struct Chain {
  Bytes x = patternBytes(100, 11);
  Bytes y, z, w;
  ArchiveBuilder archive;
  Chain() {
    y = Bytes(x.begin(), x.begin() + 40);
    Bytes yTail = patternBytes(60, 12);
    y.insert(y.end(), yTail.begin(), yTail.end());
    z = Bytes(y.begin(), y.begin() + 60);
    Bytes zTail = patternBytes(30, 13);
    z.insert(z.end(), zTail.begin(), zTail.end());
    w = Bytes(z.begin(), z.begin() + 10);
    w.push_back('!');
    archive.addFile("X", x);
    archive.addFile("Y", y, kTopLevel, 40);
    archive.addFile("Z", z, kTopLevel, 60);
    archive.addFile("W", w, kTopLevel, 10);
  }
};

TEST_F(PrefixStore, WorkedChainInBlocksOfAnySize) {
  for (size_t blockSize : {1u, 7u, 20u, 100u, 160u, 1000u}) {
    SCOPED_TRACE(blockSize);
    Chain chain;
    Extraction e;
    e.prepare(chain.archive.records);
    ASSERT_TRUE(e.state.prefixStoreNeeded);
    EXPECT_EQ(chain.archive.data.size(), 100u + 60 + 30 + 1);
    EXPECT_EQ(e.feed(chain.archive.data, blockSize), 1);
    EXPECT_EQ(e.platform.fileData("X"), chain.x);
    EXPECT_EQ(e.platform.fileData("Y"), chain.y);
    EXPECT_EQ(e.platform.fileData("Z"), chain.z);
    EXPECT_EQ(e.platform.fileData("W"), chain.w);
    // Only what a successor needs was saved: the first 60 bytes of Y.
    EXPECT_EQ(e.platform.fileData(kRepTempName), Bytes(chain.y.begin(), chain.y.begin() + 60));
    EXPECT_EQ(e.platform.console().find("<REP"), std::string::npos);
  }
}

TEST_F(PrefixStore, SkippedFileStillFeedsItsSuccessor) {
  // X exists and is skipped (N); it spans several blocks.
  Chain chain;
  platform.addFile("X", bytesOf("old"));
  platform.pushKeys("n");
  prepare(chain.archive.records);
  EXPECT_EQ(feed(chain.archive.data, 16), 1);
  EXPECT_EQ(fileText("X"), "old");
  EXPECT_EQ(platform.fileData("Y"), chain.y);
  EXPECT_EQ(platform.fileData("Z"), chain.z);
}

TEST_F(PrefixStore, PrefixOnlyFileIsWrittenFromTheStore) {
  ArchiveBuilder archive;
  archive.addFile("A", bytesOf("shared part, then A"));
  archive.addFile("B", bytesOf("shared part"), kTopLevel, 11);
  archive.addFile("C", bytesOf("tail"));
  prepare(archive.records);
  EXPECT_EQ(state.directory.currentFile.prefixSaveLength, 11u);
  EXPECT_EQ(feed(archive.data, 5), 1);
  EXPECT_EQ(fileText("B"), "shared part");
  EXPECT_EQ(fileText("C"), "tail");
}

TEST_F(PrefixStore, MissingStoreStopsTheStreamWithOneMessage) {
  // The store's create failed: X's leading bytes cannot be kept for Y.
  Chain chain;
  prepare(chain.archive.records);
  platform.close(state.repTemp);
  platform.remove(kRepTempName);
  state.repTemp = kNoFile;

  EXPECT_EQ(feed(chain.archive.data, 64), 1);
  EXPECT_EQ(blockResults.size(), 1u);
  EXPECT_TRUE(state.extract.writeError);
  const std::string message = "\r\nError: cannot write to TEMPFILE!\a\r\n";
  EXPECT_EQ(platform.console().find(message), platform.console().rfind(message));
  EXPECT_NE(platform.console().find(message), std::string::npos);
  // X spans the block, so it is left open; the run discards it.
  EXPECT_TRUE(discardIncompleteOutput(state));
  EXPECT_FALSE(platform.exists("X"));
  EXPECT_FALSE(platform.exists("Y"));
}

TEST_F(PrefixStore, FailedSaveIsADiskError) {
  Chain chain;
  prepare(chain.archive.records);
  platform.addFault({TestPlatform::Op::kWrite, 1, kRepTempName, TestPlatform::FaultKind::kFail});
  EXPECT_EQ(feed(chain.archive.data, 200), 1);
  EXPECT_NE(platform.console().find("\r\nError: cannot write to TEMPFILE!\a\r\n"), std::string::npos);
  EXPECT_FALSE(platform.exists("X")) << "finished in the failing block, so deleted";
  EXPECT_FALSE(platform.exists("Y"));
}

TEST_F(PrefixStore, CopyFailuresNameTheirSideAndFailTheFile) {
  struct Case {
    const char* name;
    TestPlatform::Fault fault;
    const char* message;
  } cases[] = {
      {"read", {TestPlatform::Op::kRead, 1, kRepTempName, TestPlatform::FaultKind::kShort, 1},
       "<REP:Read-error!>"},
      {"write", {TestPlatform::Op::kWrite, 1, "Y", TestPlatform::FaultKind::kShort, 1},
       "<REP:Write-error!>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    Extraction e;
    e.prepare(chain.archive.records);
    e.platform.addFault(c.fault);
    EXPECT_EQ(e.feed(chain.archive.data, 512), 1);
    EXPECT_NE(e.platform.console().find(extractingLine("Y") + c.message), std::string::npos);
    EXPECT_TRUE(e.platform.exists("X"));
    EXPECT_FALSE(e.platform.exists("Y")) << "a file without its prefix is not kept";
    EXPECT_FALSE(e.platform.exists("Z"));
  }
}

TEST_F(PrefixStore, PrefixOnTheFirstFileFindsAnEmptyStore) {
  prepare({fileEntry("A", 8, kTopLevel, 4)});
  EXPECT_EQ(feed(bytesOf("abcd"), 16), 1);
  EXPECT_NE(platform.console().find(extractingLine("A") + "<REP:Read-error!>"), std::string::npos);
  EXPECT_FALSE(platform.exists("A"));
}

TEST_F(PrefixStore, PrefixLongerThanWhatCameBeforeIsNeverFilledIn) {
  // Y claims 30 leading bytes of X, which has 10; Y is skipped, so nothing
  // copies its prefix, but Z then asks for 40 bytes of Y. The store never
  // held them: Z must fail, not receive a gap.
  platform.addFile("Y", bytesOf("mine"));
  platform.pushKeys("N");
  prepare({fileEntry("X", 10), fileEntry("Y", 50, kTopLevel, 30), fileEntry("Z", 45, kTopLevel, 40)});
  EXPECT_EQ(feed(patternBytes(10 + 20 + 5, 14), 8), 1);
  EXPECT_NE(platform.console().find(extractingLine("Z") + "<REP:Read-error!>"), std::string::npos);
  discardIncompleteOutput(state);  // Z goes on past the stopping block
  EXPECT_FALSE(platform.exists("Z"));
  EXPECT_TRUE(state.extract.writeError);
  EXPECT_LE(platform.fileData(kRepTempName).size(), 10u) << "nothing saved behind the gap";
}

TEST_F(PrefixStore, DirectoryRecordCannotStandForTheSharedBytes) {
  // The prefix field of a directory record between two files tells the
  // first file how much to save; the second file asks for more.
  DirectoryRecord dir = directoryEntry("D");
  dir.prefixLength = 5;
  prepare({fileEntry("A", 20), dir, fileEntry("B", 30, kTopLevel, 12)});
  EXPECT_EQ(feed(patternBytes(20 + 18, 15), 64), 1);
  EXPECT_NE(platform.console().find(extractingLine("B") + "<REP:Read-error!>"), std::string::npos);
  EXPECT_FALSE(platform.exists("B"));
}

TEST_F(PrefixStore, NoPrefixesNoStore) {
  state.header.version = 0x12;  // prefix lengths are not read at all
  ArchiveBuilder archive;
  archive.addFile("A", bytesOf("abc"));
  archive.addFile("B", bytesOf("abd"), kTopLevel, 2);
  archive.data = bytesOf("abcabd");  // below 0x13 every byte is in the stream
  prepare(archive.records);
  EXPECT_FALSE(state.prefixStoreNeeded);
  EXPECT_EQ(state.repTemp, kNoFile);
  EXPECT_EQ(feed(archive.data, 4), 1);
  EXPECT_EQ(fileText("B"), "abd");
  EXPECT_FALSE(platform.exists(kRepTempName));
}

}  // namespace
}  // namespace sfx::test
