// Archives damaged at random: one byte changed anywhere behind the load
// image, or the file cut short. Nothing about the files' contents can be
// promised (the format carries no checksum over them), but every run must
// end with exit code 0, create nothing outside the working directory, leave
// no handle open and no temporary file behind unless its ending allows it.
#include <gtest/gtest.h>

#include <random>

#include "hostile/HostileFixture.h"

namespace sfx::hostile {
namespace {

using test::ArchiveBuilder;
using test::bytesOf;

Bytes sample() {
  ArchiveBuilder archive;
  archive.addFile("A.TXT", test::patternBytes(3000, 1));
  Bytes b = test::patternBytes(3000, 1);
  b.resize(4000, 'b');
  const uint16_t sub = archive.addDirectory("SUB");
  archive.addFile("B.TXT", b, sub, 3000);
  archive.addFile("C.TXT", bytesOf("a short one\r\n"), archive.addDirectory("DEEP", sub));
  Bytes program = archive.build();
  appendComment(program, archive.loadImageSize(), 1, bytesOf("A comment of a few words.\r\n"));
  return program;
}

void expectSafe(HostileRun& run, const std::string& what) {
  EXPECT_EQ(run.exitCode(), 0) << what;
  EXPECT_EQ(run.platform().openHandles(), 0) << what;
  EXPECT_EQ(run.platform().blocksInUse(), 0) << what;
  const bool summary = endsWith(run.console(), " files.\r\n");
  for (const std::string& path : run.created()) {
    EXPECT_TRUE(staysInside(path)) << what << ": " << printable(path);
    if (path == "$REP$TMP.TM~") ADD_FAILURE() << what << ": the prefix store was left behind";
    if (path == kDirTemp && summary) ADD_FAILURE() << what << ": the dir temp file was left behind";
  }
}

TEST(HostileMutations, OneByteChangedAnywhere) {
  const Bytes program = sample();
  const size_t start = ArchiveBuilder().loadImageSize();
  std::mt19937 rng(4242);
  for (int round = 0; round < 600; ++round) {
    Bytes damaged = program;
    const size_t at = start + rng() % (program.size() - start);
    damaged[at] ^= static_cast<uint8_t>(1 + rng() % 255);
    HostileRun run(damaged, "yyyyyyyy");
    expectSafe(run, "byte " + std::to_string(at));
  }
}

TEST(HostileMutations, CutShortAnywhere) {
  const Bytes program = sample();
  for (size_t size = ArchiveBuilder().loadImageSize(); size < program.size(); size += 7) {
    HostileRun run(Bytes(program.begin(), program.begin() + static_cast<long>(size)), "yyyyyyyy");
    expectSafe(run, "cut at " + std::to_string(size));
  }
}

}  // namespace
}  // namespace sfx::hostile
