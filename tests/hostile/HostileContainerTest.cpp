// The container's own numbers turned against it: trailers that point at
// themselves, forward or round the 32-bit range, a directory offset past
// the end of the file, a directory whose size is not a whole number of
// records, and recovery trailers with a sector size or area count outside
// what the check is built for.
#include <gtest/gtest.h>

#include "engine/StreamAdapters.h"
#include "hostile/HostileFixture.h"

namespace sfx::hostile {
namespace {

using test::ArchiveBuilder;
using test::bytesOf;

const Bytes kContents = bytesOf("hostile but harmless\r\n");
const std::string kExtracted = "Extracting \"F.TXT\" .\r\nMoving.";

ArchiveBuilder oneFile() {
  ArchiveBuilder archive;
  archive.addFile("F.TXT", kContents);
  return archive;
}

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// The whole file was extracted and the run ended as usual.
void expectExtracted(HostileRun& run) {
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_TRUE(contains(run.console(), kExtracted)) << printable(run.console());
  EXPECT_TRUE(endsWith(run.console(), okSummary(1))) << printable(run.console());
  EXPECT_EQ(run.platform().fileData("F.TXT"), kContents);
  EXPECT_EQ(run.created(), std::vector<std::string>{"F.TXT"});
}

// A trailer whose block would begin behind the trailer's start describes
// no block (a block ends where its trailer begins): the walk stops before
// touching it, shows nothing and checks nothing, and the run goes on.
void expectNoBlockHandled(const std::vector<int64_t>& blockBehindTrailer) {
  for (int64_t behind : blockBehindTrailer) {
    SCOPED_TRACE(testing::Message() << "block " << behind << " bytes behind the trailer's start");
    ArchiveBuilder archive = oneFile();
    Bytes program = archive.build();
    const uint32_t trailerAt = static_cast<uint32_t>(program.size());
    const uint32_t block = static_cast<uint32_t>(trailerAt + behind);
    for (uint8_t type : {1, 5}) {
      Bytes file = program;
      append(file, trailerBytes(block - archive.loadImageSize(), type, 512, 4));
      HostileRun run(file);
      EXPECT_EQ(run.console().rfind("Moving.", 0), 0u) << "type " << int(type) << ": " << printable(run.console());
      expectExtracted(run);
      EXPECT_EQ(run.platform().blocksInUse(), 0);
    }
  }
}

// Inside the trailer itself (a block of negative length), at its end (the
// previous trailer would be this one) or further on.
TEST(HostileTrailers, PointingIntoItselfOrForward) { expectNoBlockHandled({1, 8, 15, 16, 17, 100000}); }

// Two trailers that point at each other: the newer comment is shown once,
// the older trailer sends the walk forward and so ends it.
TEST(HostileTrailers, TwoTrailersInALoop) {
  ArchiveBuilder archive = oneFile();
  const uint32_t start = archive.loadImageSize();
  Bytes program = archive.build();
  const uint32_t olderAt = static_cast<uint32_t>(program.size());
  Bytes block = test::compressedStream(bytesOf("SECOND"));
  scrambleBytes(block.data(), static_cast<uint32_t>(block.size()), 0);
  const uint32_t blockAt = olderAt + kBlockTrailerSize;
  const uint32_t newerAt = blockAt + static_cast<uint32_t>(block.size());
  append(program, trailerBytes(newerAt + kBlockTrailerSize - start, 1));  // older: forward to the newer
  append(program, block);
  append(program, trailerBytes(blockAt - start, 1));  // newer: its block, behind the older trailer
  ASSERT_EQ(program.size(), newerAt + kBlockTrailerSize);

  HostileRun run(program, "x");
  const std::string shown = "SECOND\r\nPress any key to continue\r" + std::string(25, ' ') + "\rMoving.";
  EXPECT_EQ(run.console().rfind(shown, 0), 0u) << printable(run.console());
  expectExtracted(run);
  EXPECT_EQ(run.platform().keysPastScript(), 0);
}

// A block offset that wraps round the 32-bit range places the block inside
// the program's load image: it is unpacked like any block (and fails or is
// of no known type), the walk goes on to the trailer before it, which is no
// trailer, and the run extracts as usual.
TEST(HostileTrailers, BlockOffsetThatWraps) {
  ArchiveBuilder archive = oneFile();
  Bytes program = archive.build();
  append(program, trailerBytes(0xFFFFFFF0u, 3));
  HostileRun run(program);
  const bool failed = run.console().rfind("Error unpacking COMMENT!\r\nMoving.", 0) == 0;
  const bool unknown = run.console().rfind("Unknown comment type!\r\nMoving.", 0) == 0;
  EXPECT_TRUE(failed || unknown) << printable(run.console());
  expectExtracted(run);
}

// The directory stream is looked for behind the end of the file: there is
// nothing to unpack, and the dir temp file stays as the failure in this
// step leaves it.
TEST(HostileDirectory, OffsetPastTheEndOfTheFile) {
  ArchiveBuilder archive = oneFile();
  const uint32_t size = static_cast<uint32_t>(archive.build().size());
  archive.directoryOffset = size - archive.loadImageSize() + 1000;
  HostileRun run(archive.build());
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(run.console(), "Error unpacking directory!\r\n");
  EXPECT_EQ(run.created(), std::vector<std::string>{kDirTemp});
  EXPECT_EQ(run.platform().openHandles(), 0);
}

// An offset that lands beyond the platform's signed seek range is a seek
// that fails.
TEST(HostileDirectory, OffsetBeyondTheSeekRange) {
  ArchiveBuilder archive = oneFile();
  archive.directoryOffset = 0x90000000u;
  HostileRun run(archive.build());
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(run.console(), "Bad archive!\r\n");
  EXPECT_TRUE(run.created().empty() || run.created() == std::vector<std::string>{kDirTemp});
  EXPECT_EQ(run.platform().openHandles(), 0);
}

// Bytes behind the last whole record are no record: they are dropped, and
// their first four bytes are not taken as the last file's successor's
// shared-prefix length either (no store is made for them).
TEST(HostileDirectory, SizeNotAMultipleOfTheRecordSize) {
  ArchiveBuilder archive;
  archive.addFile("F1.TXT", bytesOf("first\r\n"));
  archive.addFile("F2.TXT", bytesOf("second\r\n"));
  Bytes directory = test::recordBytes(archive.records);
  directory.insert(directory.end(), 10, 0xFF);
  archive.directoryBytes = directory;
  HostileRun run(archive.build());
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_TRUE(endsWith(run.console(), okSummary(2))) << printable(run.console());
  EXPECT_EQ(run.platform().fileData("F1.TXT"), bytesOf("first\r\n"));
  EXPECT_EQ(run.platform().fileData("F2.TXT"), bytesOf("second\r\n"));
  EXPECT_EQ(run.created().size(), 2u);
  EXPECT_EQ(run.platform().calls(TestPlatform::Op::kCreate), 3) << "the dir temp file and the two files";
}

TEST(HostileDirectory, LessThanOneRecord) {
  ArchiveBuilder archive = oneFile();
  archive.directoryBytes = Bytes(20, 0x41);
  HostileRun run(archive.build());
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(run.console(), "No files found!\r\n");
  EXPECT_TRUE(run.created().empty());
}

// Shared prefixes the store never received: on the first file, and longer
// than the file before it. The file cannot be written whole, so it is not
// left behind, and the run does not say "OK."; the files before it are
// whole.
TEST(HostileDirectory, SharedPrefixTheStoreNeverReceived) {
  struct Case {
    const char* what;
    uint32_t firstPrefix;
    uint32_t secondPrefix;
  };
  for (const Case& c : {Case{"on the first file", 4, 0}, Case{"longer than the file before", 0, 30}}) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder archive;
    const Bytes first = bytesOf("0123456789");
    const Bytes second = Bytes(40, 'x');
    archive.addFile("FIRST.TXT", first, kTopLevel, c.firstPrefix);
    archive.addFile("SECOND.TXT", second, kTopLevel, c.secondPrefix);
    HostileRun run(archive.build());
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(contains(run.console(), "<REP:Read-error!>")) << printable(run.console());
    EXPECT_TRUE(contains(run.console(), "\r\nUnpack error!\r\n")) << printable(run.console());
    const std::string broken = c.firstPrefix ? "FIRST.TXT" : "SECOND.TXT";
    EXPECT_FALSE(run.platform().exists(broken));
    if (!c.firstPrefix) EXPECT_EQ(run.platform().fileData("FIRST.TXT"), first);
    for (const std::string& p : run.created()) EXPECT_TRUE(p == "FIRST.TXT") << p;
    EXPECT_EQ(run.platform().openHandles(), 0);
  }
}

// Sector sizes and area counts the check's buffers are not built for: the
// record is not used, nothing is allocated or written, and the run goes on.
TEST(HostileRecovery, TrailerOutsideTheLimits) {
  struct Case {
    uint16_t sectorSize;
    uint16_t areaCount;
  };
  const Case cases[] = {{0, 8},    {2, 8},  {6, 8},      {4100, 1},      {8192, 1},
                        {512, 0},  {512, 65}, {4096, 16}, {0xFFFF, 0xFFFF}, {4, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "S " << c.sectorSize << ", A " << c.areaCount);
    ArchiveBuilder archive = oneFile();
    Bytes program = archive.build();
    const uint32_t record = static_cast<uint32_t>(program.size());
    append(program, Bytes(300, 0x5A));  // whatever a record would hold
    append(program, trailerBytes(record - archive.loadImageSize(), 5, c.sectorSize, c.areaCount, 0x1234));
    HostileRun run(program, "YYY");
    EXPECT_EQ(run.console().rfind("Recovery record not usable!\r\nMoving.", 0), 0u) << printable(run.console());
    expectExtracted(run);
    EXPECT_EQ(run.platform().fileData(kOwnPath), program);
    EXPECT_EQ(run.platform().calls(TestPlatform::Op::kAllocateBlock), 0);
    EXPECT_EQ(run.platform().calls(TestPlatform::Op::kWrite), 2) << "the directory and F.TXT only";
  }
}

}  // namespace
}  // namespace sfx::hostile
