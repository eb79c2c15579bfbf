// The delta filter and the stored method.
#include <gtest/gtest.h>

#include "engine/StreamAdapters.h"
#include "extract/DeltaStored.h"
#include "extract/ExtractFixture.h"

namespace sfx::test {
namespace {

class DeltaStored : public ExtractFixture {};

// Each block size gets a fresh Extraction, so the delta state held in e.state starts from zero
// each time. With 999 the last block is one byte, and with 1000 the whole stream is decoded in one
// piece.
TEST_F(DeltaStored, DecodingInBlocksOfAnySizeMatchesOnePiece) {
  const Bytes plain = patternBytes(1000, 21);
  const Bytes coded = deltaEncoded(plain);
  EXPECT_EQ(coded[0], plain[0]) << "the first byte is its own plain value";
  for (size_t blockSize : {1u, 3u, 64u, 999u, 1000u}) {
    SCOPED_TRACE(blockSize);
    Extraction e;
    Bytes decoded;
    for (size_t at = 0; at < coded.size(); at += blockSize) {
      // std::min trims the last block when the block size does not divide 1000.
      Bytes block(coded.begin() + at, coded.begin() + std::min(coded.size(), at + blockSize));
      const Bytes entry = block;
      deltaDecode(e.state, block.data(), static_cast<uint16_t>(block.size()));
      decoded.insert(decoded.end(), block.begin(), block.end());
      // The encoder runs on the state the decoder has just advanced. It must turn the decoded
      // block back into its coded bytes before the next block is decoded.
      deltaEncode(e.state, block.data(), static_cast<uint16_t>(block.size()));
      EXPECT_EQ(block, entry) << "encoding gives back what decoding found";
    }
    EXPECT_EQ(decoded, plain);
  }
}

// For both method bytes, the archive reaches the splitter delta-encoded in 64-byte blocks, and
// both files must come out plain. So the header's method is what makes the splitter undo the
// delta.
TEST_F(DeltaStored, SplitterUndoesTheDeltaFlag) {
  ArchiveBuilder archive;
  archive.addFile("A", patternBytes(300, 22));
  archive.addFile("B", patternBytes(77, 23));
  for (uint8_t method : {0x08, 0x0C}) {
    Extraction e;
    e.state.header.method = method;
    e.prepare(archive.records);
    EXPECT_EQ(e.feed(deltaEncoded(archive.data), 64), 1);  // feed checks the block comes back
    EXPECT_EQ(e.platform.fileData("A"), patternBytes(300, 22));
    EXPECT_EQ(e.platform.fileData("B"), patternBytes(77, 23));
  }
}

// The stored method reads the archive from its current position to the end.
class Stored : public ExtractFixture {
 protected:
  // Lays out an executable: seven filler bytes, then the stream scrambled from phase 0, then
  // `behind`. The archive handle is left at offset 7, where the stream begins.
  void storeArchive(const Bytes& stream, const Bytes& behind) {
    Bytes file = stream;
    scrambleBytes(file.data(), static_cast<uint32_t>(file.size()), 0);
    file.insert(file.begin(), 7, 0xEE);  // the stream does not begin at 0
    file.insert(file.end(), behind.begin(), behind.end());
    platform.addFile("C:\\SFX.EXE", file);
    ASSERT_TRUE(platform.open("C:\\SFX.EXE", OpenMode::kRead, &state.archive));
    ASSERT_TRUE(platform.seek(state.archive, 7, SeekFrom::kStart, nullptr));
    state.workSegment = platform.allocateWorkSegment();
  }
};

// The 75,000 stream bytes need a second chunk. The first chunk advances streamPosition to
// kStoredChunkSize. The second holds the last 11,512 bytes plus the bytes behind them, and there
// the splitter stops without moving the position.
TEST_F(Stored, ChunksFeedTheSplitterWithTheKeyPhaseFromZero) {
  // Two files across more than one 63,488-byte chunk; a stale key phase
  // must not matter, and the bytes behind the data never reach a file.
  const Bytes a = patternBytes(70000, 24), b = patternBytes(5000, 25);
  for (uint8_t method : {0x04, 0x0C}) {
    SCOPED_TRACE(int(method));
    Extraction e;
    ArchiveBuilder archive;
    archive.addFile("A", a);
    archive.addFile("B", b);
    e.state.header.method = method;
    e.prepare(archive.records);
    // Whether the method carries kMethodDeltaFlag decides whether the stored stream is
    // delta-encoded.
    Bytes stream = (method & kMethodDeltaFlag) ? deltaEncoded(archive.data) : archive.data;
    Bytes file = stream;
    scrambleBytes(file.data(), static_cast<uint32_t>(file.size()), 0);
    Bytes behind = patternBytes(100000, 26);
    file.insert(file.end(), behind.begin(), behind.end());
    e.platform.addFile("C:\\SFX.EXE", file);
    ASSERT_TRUE(e.platform.open("C:\\SFX.EXE", OpenMode::kRead, &e.state.archive));
    e.state.workSegment = e.platform.allocateWorkSegment();
    // The file was scrambled from phase 0, so the files only match if unpackStored starts the key
    // phase over.
    e.state.keyPhase = 3;

    unpackStored(e.state);
    EXPECT_EQ(e.platform.fileData("A"), a);
    EXPECT_EQ(e.platform.fileData("B"), b);
    EXPECT_TRUE(e.state.extract.allFilesDone);
    EXPECT_EQ(e.state.extract.streamPosition, kStoredChunkSize) << "the second chunk stopped";
  }
}

// A claims 100 bytes but the file ends after 40. Reading stops at end of file with A unfinished
// and still open.
TEST_F(Stored, EndOfTheFileEndsTheLoop) {
  prepare({fileEntry("A", 100)});
  storeArchive(patternBytes(40, 27), {});
  unpackStored(state);
  EXPECT_FALSE(state.extract.allFilesDone);
  EXPECT_NE(state.extract.outputFile, kNoFile) << "left for the run to discard";
}

}  // namespace
}  // namespace sfx::test
