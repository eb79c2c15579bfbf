// Compressed streams that break off or ask for what they should not: cut
// short anywhere in their last block, code tables that run past their end
// or cannot be built, matches that reach before the history.
#include <gtest/gtest.h>

#include "engine/StreamAdapters.h"
#include "hostile/HostileFixture.h"
#include "support/StreamBuilder.h"

namespace sfx::hostile {
namespace {

using test::ArchiveBuilder;
using test::bytesOf;
using test::StreamBuilder;

const std::vector<ExpectedFile> kThree = {
    {"A.TXT", test::patternBytes(100, 1)}, {"B.TXT", test::patternBytes(100, 2)}, {"C.TXT", test::patternBytes(100, 3)}};

// Blocks of 120 literals: A and B lie in the first two blocks, C begins in
// the second and ends in the third and last.
constexpr size_t kBlockBytes = 120;

ArchiveBuilder threeFiles() {
  ArchiveBuilder archive;
  for (const ExpectedFile& f : kThree) archive.addFile(f.path, f.contents);
  return archive;
}

// The directory stream, the last thing in the file, ends early: the
// directory cannot be unpacked, and nothing is extracted.
TEST(HostileStreams, DirectoryCutShortAnywhereInItsLastBlock) {
  ArchiveBuilder archive = threeFiles();
  size_t lastBlock = 0;
  const Bytes stream = literalStream(test::recordBytes(archive.records), 40, &lastBlock);
  ASSERT_GT(lastBlock, 0u);
  for (size_t cut = lastBlock; cut < stream.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << stream.size());
    archive.directoryStream = Bytes(stream.begin(), stream.begin() + static_cast<long>(cut));
    HostileRun run(archive.build());
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.console(), "Error unpacking directory!\r\n");
    EXPECT_EQ(run.created(), std::vector<std::string>{kDirTemp});
    EXPECT_EQ(run.platform().openHandles(), 0);
  }
  // The whole stream, as a check of the fixture.
  archive.directoryStream = stream;
  HostileRun whole(archive.build());
  EXPECT_TRUE(endsWith(whole.console(), okSummary(3))) << printable(whole.console());
}

// The data stream is the last thing in the file (its directory stands
// inside the load image, reached by an offset that wraps round), so a cut
// ends the file. The files complete before the cut are whole; the one it
// falls in is not left behind, unless the cut only took the end mark
// behind its last byte; and the run says "Unpack error!".
TEST(HostileStreams, DataCutShortAnywhereInItsLastBlock) {
  ArchiveBuilder archive = threeFiles();
  Bytes directory = test::compressedStream(test::recordBytes(archive.records));
  scrambleBytes(directory.data(), static_cast<uint32_t>(directory.size()), 0);
  const uint32_t directoryAt = 16;
  ASSERT_LT(directoryAt + directory.size(), archive.loadImageSize());
  archive.directoryOffset = directoryAt - archive.loadImageSize();  // wraps round
  archive.directoryStream = Bytes();
  size_t lastBlock = 0;
  const Bytes stream = literalStream(archive.data, kBlockBytes, &lastBlock);

  for (size_t cut = lastBlock; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << stream.size());
    archive.dataStream = Bytes(stream.begin(), stream.begin() + static_cast<long>(cut));
    Bytes program = archive.build();
    std::copy(directory.begin(), directory.end(), program.begin() + directoryAt);
    HostileRun run(program);
    EXPECT_EQ(run.exitCode(), 0);
    if (cut == stream.size()) {  // the fixture itself
      EXPECT_TRUE(endsWith(run.console(), okSummary(3))) << printable(run.console());
      EXPECT_EQ(run.platform().fileData("C.TXT"), kThree[2].contents);
      continue;
    }
    EXPECT_TRUE(contains(run.console(), "\r\nUnpack error!\r\n3 of 3 files.\r\n")) << printable(run.console());
    EXPECT_EQ(run.platform().fileData("A.TXT"), kThree[0].contents);
    EXPECT_EQ(run.platform().fileData("B.TXT"), kThree[1].contents);
    if (run.platform().exists("C.TXT")) EXPECT_EQ(run.platform().fileData("C.TXT"), kThree[2].contents);
    for (const std::string& p : run.created()) EXPECT_TRUE(p == "A.TXT" || p == "B.TXT" || p == "C.TXT") << p;
    EXPECT_EQ(run.platform().openHandles(), 0);
  }
}

// A comment stream cut short: behind it the engine finds only its trailer
// and the end of the file, so the comment cannot be unpacked; the walk
// says so and goes on, and the files are extracted.
TEST(HostileStreams, CommentCutShortAnywhereInItsLastBlock) {
  ArchiveBuilder archive;
  archive.addFile("F.TXT", bytesOf("after the comment\r\n"));
  const Bytes base = archive.build();
  std::string text;
  while (text.size() < 200) text += "A comment that breaks off. ";
  size_t lastBlock = 0;
  const Bytes stream = literalStream(bytesOf(text), 64, &lastBlock);
  size_t errors = 0;
  for (size_t cut = lastBlock; cut < stream.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << stream.size());
    Bytes block(stream.begin(), stream.begin() + static_cast<long>(cut));
    scrambleBytes(block.data(), static_cast<uint32_t>(block.size()), 0);
    Bytes program = base;
    const Bytes t = trailerBytes(static_cast<uint32_t>(program.size()) - archive.loadImageSize(), 1);
    program.insert(program.end(), block.begin(), block.end());
    program.insert(program.end(), t.begin(), t.end());
    HostileRun run(program);
    EXPECT_EQ(run.exitCode(), 0);
    // Behind the cut come the trailer's bytes; when they happen to supply
    // the bits that were cut off, the comment is whole after all.
    const bool failed = run.console().rfind("Error unpacking COMMENT!\r\nMoving.", 0) == 0;
    const bool whole = run.console().rfind(text + "\r\nPress any key to continue", 0) == 0;
    EXPECT_TRUE(failed || whole) << printable(run.console());
    errors += failed;
    EXPECT_TRUE(endsWith(run.console(), okSummary(1)));
    EXPECT_EQ(run.created(), std::vector<std::string>{"F.TXT"});
  }
  EXPECT_GE(errors + 2, stream.size() - lastBlock) << "only the last bits can be made up by the trailer";
}

// The data stream of one file F.TXT, as given.
Bytes withData(const Bytes& stream, uint32_t length) {
  ArchiveBuilder archive;
  archive.records.push_back(test::fileEntry("F.TXT", length));
  archive.dataStream = stream;
  return archive.build();
}

// A length code whose last run of unused symbols reaches 277 symbols past
// the end of the table is cut at its end and reads as the code it
// describes; a pre-code length above 16 makes the table unusable, and that
// stream is an unpack error with nothing written.
TEST(HostileStreams, CodeTablesThatOverrunOrCannotBeBuilt) {
  test::TableSpec runPastTheEnd;
  runPastTheEnd.t = 15;                  // pre-code symbols 0 to 3 sent
  runPastTheEnd.preLengths = {0, 0, 1, 1};  // symbols 2 (long run) and 3 (length 1)
  runPastTheEnd.z = 0;
  runPastTheEnd.ops = {{3, 0}, {3, 0}, {2, 511}};  // two lengths of 1, then 531 unused
  test::TableSpec tooLong = runPastTheEnd;
  tooLong.preLengths = {0, 0, 17, 1};
  tooLong.preCodeForOps = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // never read that far

  for (bool overrun : {true, false}) {
    SCOPED_TRACE(overrun ? "run past the end" : "pre-code length 17");
    StreamBuilder s;
    s.startBit(0).mainCode(test::literalOnlyMainLengths());
    s.table(overrun ? runPastTheEnd : tooLong).useLengthCode(test::minimalLengthLengths());
    s.literals(bytesOf("HELLO")).endOfBlock().endBit(1);
    HostileRun run(withData(s.finish(), 5));
    EXPECT_EQ(run.exitCode(), 0);
    if (overrun) {
      EXPECT_TRUE(endsWith(run.console(), okSummary(1))) << printable(run.console());
      EXPECT_EQ(run.platform().fileData("F.TXT"), bytesOf("HELLO"));
    } else {
      EXPECT_TRUE(contains(run.console(), "\r\nUnpack error!\r\n1 of 1 files.\r\n")) << printable(run.console());
      EXPECT_TRUE(run.created().empty());
    }
  }
}

// Matches that reach before the stream's first byte, past the 256 bytes of
// zero history and to the farthest distance, copy zeros: never what the
// WorkSegment held before (the double fills it with 0xA5), nor what an
// earlier stream left there.
TEST(HostileStreams, DistanceReachingBeforeTheHistory) {
  std::vector<uint8_t> mainLengths(272, 0);
  mainLengths['A'] = 1;
  mainLengths[256 + 10] = 2;  // distances 513 to 1,024
  mainLengths[271] = 2;       // distances 16,385 to 32,767, and the end mark
  std::vector<uint8_t> lengthLengths(254, 0);
  lengthLengths[10 - 3] = 1;
  lengthLengths[5 - 3] = 1;
  StreamBuilder s;
  s.startBit(0).mainCode(mainLengths).lengthCode(lengthLengths);
  s.literal('A').match(1000, 10).match(32767, 5).endOfBlock().endBit(1);
  HostileRun run(withData(s.finish(), 16));
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_TRUE(endsWith(run.console(), okSummary(1))) << printable(run.console());
  Bytes expected(16, 0);
  expected[0] = 'A';
  EXPECT_EQ(run.platform().fileData("F.TXT"), expected);
}

}  // namespace
}  // namespace sfx::hostile
