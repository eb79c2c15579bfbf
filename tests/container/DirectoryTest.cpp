// The directory walk: the PathPool, CurrentFile's fields, the window and its
// refill, and directories that are hostile or too large for the buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/Directory.h"
#include "platform/double/TestPlatform.h"
#include "run/Run.h"
#include "run/RunState.h"
#include "support/ArchiveBuilder.h"

namespace sfx::test {
namespace {

class Directory : public ::testing::Test {
 protected:
  Directory() {
    initRunState(state, platform);
    state.header.version = kPrefixVersion;
  }

  void load(const Bytes& bytes) {
    platform.addFile(kDirTempName, bytes);
    ASSERT_TRUE(platform.open(kDirTempName, OpenMode::kRead, &state.dirTemp));
    resetPathPool(state.directory);
  }
  void load(const std::vector<DirectoryRecord>& records) { load(recordBytes(records)); }

  // Every file record of one pass, in order.
  std::vector<CurrentFile> walk() {
    std::vector<CurrentFile> files;
    for (bool more = firstFileRecord(state); more; more = nextFileRecord(state)) {
      files.push_back(state.directory.currentFile);
      outputPaths.push_back(state.directory.outputPathBuffer);
    }
    return files;
  }

  std::string pool() const {
    return std::string(state.directory.pathPool, state.directory.pathPoolStored);
  }

  TestPlatform platform;
  RunState state;
  std::vector<std::string> outputPaths;
};

TEST_F(Directory, PathPoolAndOutputPaths) {
  load({directoryEntry("A"), directoryEntry("B", 0), fileEntry("F.TXT", 5, 2),
        fileEntry("TOP.TXT", 1)});
  auto files = walk();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(pool(), std::string("A\0A\\B\0", 6));
  EXPECT_EQ(outputPaths, (std::vector<std::string>{"A\\B\\F.TXT", "TOP.TXT"}));
  EXPECT_TRUE(platform.node("A\\B")->directory);
  EXPECT_TRUE(files[0].pathUsable && files[1].pathUsable);
  EXPECT_EQ(files[1].streamStart, 5u);
  EXPECT_EQ(state.directory.filesReached, 2);
}

TEST_F(Directory, PrefixLengthsByVersion) {
  // Prefix lengths 0, 100, 40 on files of 200, 150 and 120 bytes.
  const std::vector<DirectoryRecord> records = {fileEntry("X", 200, kTopLevel, 0),
                                                fileEntry("Y", 150, kTopLevel, 100),
                                                fileEntry("Z", 120, kTopLevel, 40)};
  struct Expect {
    uint32_t start, length, copy, next, save, savePosition;
  };
  const struct {
    uint8_t version;
    std::vector<Expect> files;
  } cases[] = {
      {0x13, {{0, 200, 0, 100, 100, 0}, {200, 50, 100, 40, 0, 100}, {250, 80, 40, 0, 0, 40}}},
      {0x12, {{0, 200, 0, 0, 0, 0}, {200, 150, 0, 0, 0, 0}, {350, 120, 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.version));
    TestPlatform p;
    RunState s;
    initRunState(s, p);
    s.header.version = c.version;
    p.addFile(kDirTempName, recordBytes(records));
    ASSERT_TRUE(p.open(kDirTempName, OpenMode::kRead, &s.dirTemp));
    ASSERT_TRUE(countFileRecords(s));
    EXPECT_EQ(s.prefixStoreNeeded, c.version == 0x13);
    EXPECT_EQ(s.directory.fileRecordCount, 3);
    ASSERT_TRUE(beginExtractionPass(s));
    for (size_t i = 0; i < c.files.size(); ++i) {
      SCOPED_TRACE(i);
      if (i > 0) ASSERT_TRUE(nextFileRecord(s));
      const CurrentFile& f = s.directory.currentFile;
      const Expect& e = c.files[i];
      EXPECT_EQ(f.streamStart, e.start);
      EXPECT_EQ(f.streamLength, e.length);
      EXPECT_EQ(f.prefixCopyLength, e.copy);
      EXPECT_EQ(f.nextPrefixLength, e.next);
      EXPECT_EQ(f.prefixSaveLength, e.save);
      EXPECT_EQ(f.prefixSavePosition, e.savePosition);
    }
    EXPECT_FALSE(nextFileRecord(s));
  }
}

TEST_F(Directory, DirectoryRecordBetweenFiles) {
  // The first file's successor is the directory record: its prefix field is
  // the first file's nextPrefixLength; its length moves later files along.
  DirectoryRecord dir = directoryEntry("D");
  dir.prefixLength = 7;
  dir.length = 1000;
  load({fileEntry("A", 10), dir, fileEntry("B", 20, 0, 3)});
  auto files = walk();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].nextPrefixLength, 7u);
  EXPECT_EQ(files[0].prefixSaveLength, 7u);
  EXPECT_EQ(files[1].streamStart, 1010u);
  EXPECT_EQ(outputPaths[1], "D\\B");
}

TEST_F(Directory, WindowRefills) {
  // 256 records fill the first read exactly; 300 need a refill behind the
  // carried 256th record. Each record's prefix field is its number, so each
  // file's nextPrefixLength names its successor.
  for (uint32_t total : {255u, 256u, 257u, 300u, 600u}) {
    SCOPED_TRACE(total);
    TestPlatform p;
    RunState s;
    initRunState(s, p);
    s.header.version = kPrefixVersion;
    std::vector<DirectoryRecord> records;
    for (uint32_t i = 0; i < total; ++i) records.push_back(fileEntry("F" + std::to_string(i), i + 1000, kTopLevel, i));
    p.addFile(kDirTempName, recordBytes(records));
    ASSERT_TRUE(p.open(kDirTempName, OpenMode::kRead, &s.dirTemp));
    resetPathPool(s.directory);
    uint32_t n = 0, expectedStart = 0;
    for (bool more = firstFileRecord(s); more; more = nextFileRecord(s), ++n) {
      const CurrentFile& f = s.directory.currentFile;
      ASSERT_EQ(std::string(s.directory.outputPathBuffer), "F" + std::to_string(n));
      ASSERT_EQ(f.prefixCopyLength, n);
      ASSERT_EQ(f.nextPrefixLength, n + 1 < total ? n + 1 : 0) << n;
      ASSERT_EQ(f.streamStart, expectedStart);
      expectedStart += 1000;  // length i + 1000 less prefix i
    }
    EXPECT_EQ(n, total);
    EXPECT_EQ(s.directory.filesReached, total);
  }
}

TEST_F(Directory, OnlyDirectoriesMeansNoFiles) {
  load({directoryEntry("A"), directoryEntry("B", 0), directoryEntry("C")});
  EXPECT_FALSE(firstFileRecord(state));
  EXPECT_TRUE(platform.exists("A\\B"));
  EXPECT_TRUE(platform.exists("C"));
}

TEST_F(Directory, TrailingPartialRecordIsIgnored) {
  Bytes bytes = recordBytes({fileEntry("A", 1), fileEntry("B", 2), fileEntry("C", 3)});
  const Bytes partial = {9, 9, 9, 9, 'X', 'Y', 'Z', 0, 0, 0};  // would be a prefix of 0x09090909
  bytes.insert(bytes.end(), partial.begin(), partial.end());
  load(bytes);
  auto files = walk();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2].nextPrefixLength, 0u);
  EXPECT_EQ(outputPaths.back(), "C");
}

TEST_F(Directory, PartialRecordBehindAFullWindow) {
  std::vector<DirectoryRecord> records;
  for (int i = 0; i < 256; ++i) records.push_back(fileEntry("F" + std::to_string(i), 1, kTopLevel, 0));
  Bytes bytes = recordBytes(records);
  bytes.insert(bytes.end(), 20, 0x41);
  load(bytes);
  EXPECT_EQ(walk().size(), 256u);
}

TEST_F(Directory, ShortFirstReadMeansNoFiles) {
  load(Bytes(27, 0));
  EXPECT_FALSE(firstFileRecord(state));
}

TEST_F(Directory, NameFieldWithoutZeroIsThirteenBytes) {
  DirectoryRecord dir = directoryEntry("");
  setName(dir, "ABCDEFGHIJKLM");
  DirectoryRecord file = fileEntry("", 1, 0);
  setName(file, "NOPQRSTUVWXYZ");
  load({dir, file});
  auto files = walk();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(outputPaths[0], "ABCDEFGHIJKLM\\NOPQRSTUVWXYZ");
  EXPECT_EQ(state.directory.pathPoolNext, 14u);
}

TEST_F(Directory, UnsafeDirectoriesAreNotMadeButKeepTheirPlace) {
  // Each unsafe entry still takes its place in the pool, so SAFE's offset
  // (and its file's path) is the one a writer computed.
  ArchiveBuilder a;
  const uint16_t up = a.addDirectory("..");
  a.addDirectory("EVIL", up);
  const uint16_t dot = a.addDirectory(".");
  a.addDirectory("");
  a.addDirectory("C:");
  a.addDirectory("X/Y");
  a.addDirectory("\\ROOT");
  const uint16_t safe = a.addDirectory("SAFE");
  a.addFile("F.TXT", bytesOf("f"), safe);
  a.addFile("G.TXT", bytesOf("g"), up);
  a.addFile("H.TXT", bytesOf("h"), dot);
  load(a.records);
  auto files = walk();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(outputPaths[0], "SAFE\\F.TXT");
  EXPECT_TRUE(files[0].pathUsable);
  EXPECT_EQ(outputPaths[1], "..\\G.TXT");
  EXPECT_FALSE(files[1].pathUsable);
  EXPECT_FALSE(files[2].pathUsable);
  EXPECT_EQ(platform.calls(TestPlatform::Op::kMakeDirectory), 1);
  EXPECT_TRUE(platform.exists("SAFE"));
}

TEST_F(Directory, PathPoolOverflowNeverWritesPastIt) {
  // A chain of nested 12-character directories: each full path is 13 bytes
  // longer than its parent's, so the pool fills after a few dozen.
  ArchiveBuilder a;
  std::vector<uint16_t> offsets;
  uint16_t parent = kTopLevel;
  uint32_t used = 0;
  int fitting = 0;
  for (int depth = 1; depth <= 60; ++depth) {
    parent = a.addDirectory("DIRECTORY" + std::to_string(100 + depth), parent);
    offsets.push_back(parent);
    used += 13u * depth;
    if (used <= kPathPoolSize) fitting = depth;
  }
  a.addFile("SHALLOW.TXT", bytesOf("s"), offsets[2]);
  a.addFile("DEEP.TXT", bytesOf("d"), offsets[fitting - 1]);
  a.addFile("LOST.TXT", bytesOf("l"), offsets[fitting]);
  a.addFile("TOP.TXT", bytesOf("t"));
  load(a.records);
  auto files = walk();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_LE(state.directory.pathPoolStored, kPathPoolSize);
  EXPECT_EQ(state.directory.pathPoolStored, offsets[fitting - 1] + 13u * fitting);
  EXPECT_TRUE(files[0].pathUsable);
  EXPECT_FALSE(files[1].pathUsable) << "stored, but longer than the output path buffer";
  EXPECT_LT(outputPaths[1].size(), kOutputPathSize);
  EXPECT_FALSE(files[2].pathUsable) << "its parent was never stored";
  EXPECT_EQ(outputPaths[2], "LOST.TXT");
  EXPECT_TRUE(files[3].pathUsable);
  // Every directory that fit the pool was made, and no other.
  EXPECT_EQ(platform.calls(TestPlatform::Op::kMakeDirectory), fitting);
}

TEST_F(Directory, OutputPathLimit) {
  // 14 levels of 13 bytes: a path of 181 bytes; a 13-byte name makes 195
  // (fits with its zero byte), 14 levels and a longer name do not.
  ArchiveBuilder a;
  uint16_t parent = kTopLevel;
  for (int depth = 0; depth < 14; ++depth) parent = a.addDirectory("DIRECTORY" + std::to_string(100 + depth), parent);
  a.addFile("ABCDEFGHIJKLM", bytesOf("1"), parent);  // 181 + 1 + 13 = 195
  const uint16_t deeper = a.addDirectory("X", parent);
  a.addFile("ABCDEFGHIJKLM", bytesOf("2"), deeper);  // 197
  load(a.records);
  auto files = walk();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(outputPaths[0].size(), 195u);
  EXPECT_TRUE(files[0].pathUsable);
  EXPECT_FALSE(files[1].pathUsable);
  EXPECT_LT(outputPaths[1].size(), kOutputPathSize);
}

TEST_F(Directory, ParentOffsetsIntoBytesNeverStored) {
  // Only offset 0 names a usable parent: 2 is "AB"'s zero byte (an empty
  // string, so the path would begin with a backslash), the rest were never
  // stored.
  for (uint16_t offset : {0, 2, 3, 4, 8191, 0xFFFE}) {
    SCOPED_TRACE(offset);
    TestPlatform p;
    RunState s;
    initRunState(s, p);
    s.header.version = kPrefixVersion;
    // Pool: "AB" at 0; offset 2 is its zero byte (an empty parent string).
    p.addFile(kDirTempName, recordBytes({directoryEntry("AB"), fileEntry("F", 1, offset),
                                         directoryEntry("LATE", offset), fileEntry("G", 1, 3)}));
    ASSERT_TRUE(p.open(kDirTempName, OpenMode::kRead, &s.dirTemp));
    resetPathPool(s.directory);
    ASSERT_TRUE(firstFileRecord(s));
    EXPECT_EQ(s.directory.currentFile.pathUsable, offset == 0);
    ASSERT_TRUE(nextFileRecord(s));
    // G names offset 3, where LATE is stored when its parent resolved.
    EXPECT_EQ(s.directory.currentFile.pathUsable, offset == 0);
    EXPECT_FALSE(nextFileRecord(s));
  }
}

TEST_F(Directory, FileCountWrapsAt65536) {
  std::vector<DirectoryRecord> records(65536, fileEntry("F", 0));
  load(records);
  ASSERT_TRUE(countFileRecords(state));
  EXPECT_EQ(state.directory.fileRecordCount, 0);
}

}  // namespace
}  // namespace sfx::test
