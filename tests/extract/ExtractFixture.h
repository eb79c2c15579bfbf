// A run state over the test double with a directory already in the dir temp
// file and both directory passes done, as the run leaves it before the data
// phase; blocks are then handed to the splitter directly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/Directory.h"
#include "extract/OutputSplitter.h"
#include "platform/double/TestPlatform.h"
#include "run/Run.h"
#include "run/RunState.h"
#include "support/ArchiveBuilder.h"

namespace sfx::test {

class Extraction {
 public:
  Extraction() {
    initRunState(state, platform);
    state.header.version = kPrefixVersion;
  }

  // The directory passes over `records`; the REP temp file when needed.
  void prepare(const std::vector<DirectoryRecord>& records) {
    prepareBytes(recordBytes(records));
  }
  void prepareBytes(const Bytes& directory) {
    platform.addFile(kDirTempName, directory);
    ASSERT_TRUE(platform.open(kDirTempName, OpenMode::kRead, &state.dirTemp));
    ASSERT_TRUE(countFileRecords(state));
    ASSERT_TRUE(beginExtractionPass(state));
    if (state.prefixStoreNeeded) {
      ASSERT_TRUE(platform.create(kRepTempName, kAttrArchive, &state.repTemp));
    }
    state.extract.streamPosition = 0;
    platform.clearConsole();
  }

  // Hands `stream` to the splitter in blocks of `blockSize`, as the engine
  // would, until it asks to stop. Returns the last result.
  uint16_t feed(const Bytes& stream, size_t blockSize) {
    uint16_t result = 0;
    blockResults.clear();
    for (size_t at = 0; at < stream.size() && result == 0; at += blockSize) {
      size_t n = std::min(blockSize, stream.size() - at);
      Bytes block(stream.begin() + at, stream.begin() + at + n);
      Bytes before = block;
      result = splitBlock(&state, block.data(), static_cast<uint16_t>(n));
      EXPECT_EQ(block, before) << "the splitter must give the block back unchanged";
      blockResults.push_back(result);
    }
    return result;
  }

  std::string text(const Bytes& b) const { return std::string(b.begin(), b.end()); }
  std::string fileText(const std::string& path) const { return text(platform.fileData(path)); }

  TestPlatform platform;
  RunState state;
  std::vector<uint16_t> blockResults;
};

class ExtractFixture : public ::testing::Test, public Extraction {};

// The console line of one file: its "Extracting" line after a cleared line.
inline std::string extractingLine(const std::string& path) {
  return "\r" + std::string(79, ' ') + "\r" + "Extracting \"" + path + "\" .";
}

}  // namespace sfx::test
