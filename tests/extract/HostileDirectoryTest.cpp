// Directories made of random records: whatever they hold, extraction stays
// inside its buffers (the sanitizer build checks that) and creates nothing
// outside the working directory.
#include <gtest/gtest.h>

#include <random>

#include "extract/ExtractFixture.h"
#include "extract/FileCreation.h"

namespace sfx::test {
namespace {

// Names mix letters, dots, both slashes and colons, with about one zero byte in four. About a
// third of records are directories. Parents are top-level, any 16-bit value, or at most poolGuess.
// Some lengths and prefixes are arbitrary 32-bit values.
DirectoryRecord randomRecord(std::mt19937& rng, uint32_t poolGuess) {
  DirectoryRecord r{};
  const char alphabet[] = "AB.\\/:";
  for (char& c : r.name) c = rng() % 4 == 0 ? 0 : alphabet[rng() % (sizeof alphabet - 1)];
  r.attributes = rng() % 3 == 0 ? kAttrDirectory : kAttrArchive;
  switch (rng() % 4) {
    case 0: r.parentOffset = kTopLevel; break;
    case 1: r.parentOffset = static_cast<uint16_t>(rng()); break;
    default: r.parentOffset = static_cast<uint16_t>(rng() % (poolGuess + 1)); break;
  }
  r.length = rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : rng() % 300;
  r.prefixLength = rng() % 2 == 0 ? 0 : (rng() % 5 == 0 ? static_cast<uint32_t>(rng()) : rng() % 100);
  return r;
}

TEST(HostileDirectory, RandomRecordsStayInside) {
  // A fixed seed keeps every round repeatable.
  std::mt19937 rng(20241);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Extraction e;
    std::vector<DirectoryRecord> records(1 + rng() % 40);
    uint32_t pool = 0;
    for (DirectoryRecord& r : records) {
      r = randomRecord(rng, pool);
      // pool grows by 8 for each directory record so far, which bounds the in-range parent offsets
      // of later records.
      if (r.attributes & kAttrDirectory) pool += 8;
    }
    Bytes directory = recordBytes(records);
    // Up to 27 zero bytes are added past the last record.
    directory.resize(directory.size() + rng() % 28);  // maybe a partial record
    e.platform.addFile(kDirTempName, directory);
    ASSERT_TRUE(e.platform.open(kDirTempName, OpenMode::kRead, &e.state.dirTemp));
    // A directory that either pass rejects ends the round with nothing fed.
    if (!countFileRecords(e.state) || !beginExtractionPass(e.state)) continue;
    if (e.state.prefixStoreNeeded) e.platform.create(kRepTempName, kAttrArchive, &e.state.repTemp);
    // Fifty y answers let every prompt overwrite.
    e.platform.pushKeys(std::string(50, 'y'));
    e.feed(patternBytes(1 + rng() % 5000, static_cast<uint8_t>(round)), 1 + rng() % 900);
    finishFilesAtStreamEnd(e.state);
    discardIncompleteOutput(e.state);
    // After the discard, every path left in the double must pass isSafeArchivePath.
    for (const std::string& path : e.platform.paths()) {
      EXPECT_TRUE(isSafeArchivePath(path.c_str())) << path;
    }
    EXPECT_LE(e.platform.openHandles(), 2) << "the dir temp file and the store at most";
  }
}

}  // namespace
}  // namespace sfx::test
