// The run sequence: its endings, with their exact console output, exit code,
// the files they leave and the handles they leave open.
#include <gtest/gtest.h>

#include "engine/StreamAdapters.h"
#include "run/RunFixture.h"

namespace sfx::test {
namespace {

// The fixture supplies run(), console(), leftOnDisk(), platform and state, which the tests below
// use unless they build their own TestPlatform.
class Run : public RunFixture {};

using Op = TestPlatform::Op;

// Each call makes a fresh builder, so a test can take build() and loadImageSize() from separate
// calls and get matching results.
ArchiveBuilder twoFiles() {
  ArchiveBuilder a;
  a.addFile("A.TXT", bytesOf("alpha"));
  a.addFile("B.TXT", bytesOf("beta"));
  return a;
}

TEST_F(Run, NotEnoughMemory) {
  // Each of the two memory steps is failed in its own fresh platform; the run must stop before the
  // program file is opened, so no open call is counted.
  for (Op op : {Op::kResizeProgramBlock, Op::kAllocateWorkSegment}) {
    TestPlatform p;
    p.addFault({op});
    RunState s;
    initRunState(s, p);
    EXPECT_EQ(runProgram(s), kExitNoMemory);
    EXPECT_EQ(p.console(), kBanner + "Not enough memory!\a");
    EXPECT_EQ(p.calls(Op::kOpen), 0);
  }
}

TEST_F(Run, CannotOpenArchive) {
  EXPECT_EQ(run(), kExitOk);  // no program file at the own path
  EXPECT_EQ(console(), "Cannot open archive!\r\n");
  EXPECT_TRUE(leftOnDisk().empty());
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(Run, EndingsAtTheHeader) {
  const Bytes good = twoFiles().build();
  // start is where the archive header begins, right behind the stub's load image, so start + n
  // patches header byte n; the cases use byte 5 as the method.
  const uint32_t start = twoFiles().loadImageSize();
  auto patched = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const struct {
    const char* name;
    Bytes program;
    std::string printed;
  } cases[] = {
      {"no MZ", patched(0, 'X'), "Bad archive!\r\n"},
      {"nothing appended", mzStub(3, 100), ""},
      {"header cut short", Bytes(good.begin(), good.begin() + start + 9), ""},
      {"magic in small letters", [&] {
         // Only the first three magic bytes are changed to small letters, and the case still
         // expects Bad archive.
         Bytes b = patched(start, 'y');
         b[start + 1] = 'r';
         b[start + 2] = 'm';
         return b;
       }(), "Bad archive!\r\n"},
      {"method 0x05", patched(start + 5, 0x05), "Unknown method!\r\n"},
      {"method 0x0D", patched(start + 5, 0x0D), "Unknown method!\r\n"},
      {"method 0x10", patched(start + 5, 0x10), "Unknown method!\r\n"},
  };
  // Every header ending returns kExitOk and leaves no handle open; paths() holding one entry means
  // only the program file exists, so nothing was created.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform p;
    p.addFile(kOwnPath, c.program);
    RunState s;
    initRunState(s, p);
    EXPECT_EQ(runProgram(s), kExitOk);
    EXPECT_EQ(p.console(), kBanner + c.printed);
    EXPECT_EQ(p.openHandles(), 0);
    EXPECT_EQ(p.paths().size(), 1u) << "nothing created";
  }
}

TEST_F(Run, SeekToTheDirectoryFails) {
  ArchiveBuilder a = twoFiles();
  a.directoryOffset = 0x90000000u;  // beyond any position a seek can reach
  // A failing seek to the directory must end with Bad archive, the archive handle closed, and
  // nothing left on disk.
  EXPECT_EQ(run(a.build()), kExitOk);
  EXPECT_EQ(console(), "Bad archive!\r\n");
  EXPECT_EQ(platform.openHandles(), 0);
  EXPECT_TRUE(leftOnDisk().empty());
}

TEST_F(Run, DirTempFileCannotBeCreated) {
  // Creating the $DIR$ temp file fails; the run then ends with exit 0, prints nothing and closes
  // every handle.
  platform.addFault({Op::kCreate, 0, "$DIR$"});
  EXPECT_EQ(run(twoFiles().build()), kExitOk);
  EXPECT_EQ(console(), "");
  EXPECT_EQ(platform.openHandles(), 0);
}

TEST_F(Run, DirectoryStreamRejected) {
  ArchiveBuilder a = twoFiles();
  // build() scrambles these 64 bytes like any stream, and unpacking still fails; unlike the header
  // endings, the dir temp file stays on disk.
  a.directoryStream = Bytes(64, 0xFF);
  EXPECT_EQ(run(a.build()), kExitOk);
  EXPECT_EQ(console(), "Error unpacking directory!\r\n");
  EXPECT_EQ(platform.openHandles(), 0);
  EXPECT_EQ(leftOnDisk(), std::vector<std::string>{kDirTempName}) << "left on disk";
}

TEST_F(Run, EarlyExitClosesAndRemovesTheDirTempFile) {
  platform.addFile(kOwnPath, twoFiles().build());
  // earlyExit is called directly, with both the archive and the dir temp handle open, to check
  // that it closes both, deletes the dir temp file, sets ended with kExitOk and prints nothing.
  initRunState(state, platform);
  ASSERT_TRUE(platform.open(kOwnPath, OpenMode::kRead, &state.archive));
  ASSERT_TRUE(platform.create(kDirTempName, kAttrArchive, &state.dirTemp));
  earlyExit(state);
  EXPECT_TRUE(state.ended);
  EXPECT_EQ(state.exitCode, kExitOk);
  EXPECT_EQ(platform.openHandles(), 0);
  EXPECT_FALSE(platform.exists(kDirTempName));
  EXPECT_EQ(platform.console(), "");
}

}  // namespace
}  // namespace sfx::test
