// The host platform against a real file system, real descriptors and a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host/HostTestSupport.h"
#include "platform/host/HostPlatform.h"
#include "platform/host/VgaAdapter.h"

namespace sfx {
namespace {

using test::exists;
using test::modeOf;
using test::readFile;
using test::writeFile;

// Standard input from a file of `keys` for the platform's lifetime; standard
// output left alone unless a test captures it.
class HostFiles : public testing::Test {
 protected:
  // The umask is fixed at 022 so the mode checks below can expect 0644 for files and 0755 for
  // directories. The previous umask is restored in TearDown. The key file is empty, so any key
  // read through this fixture meets end of input at once.
  void SetUp() override {
    previousUmask_ = umask(022);
    writeFile(scratch_.path() + "/.keys", "");
    input_ = ::open((scratch_.path() + "/.keys").c_str(), O_RDONLY);
    // Standard input is swapped here, before any platform exists, because platform() builds the
    // HostPlatform later inside each test.
    stdin_ = std::make_unique<test::SwappedFd>(0, input_);
  }
  void TearDown() override {
    // The platform is destroyed first, while descriptor 0 still refers to the key file, and only
    // then is the original standard input put back.
    platform_.reset();
    stdin_.reset();
    ::close(input_);
    umask(previousUmask_);
  }
  // Each call builds a fresh HostPlatform that replaces any earlier one. The returned reference is
  // valid until the next call or until TearDown. An empty `screenshots` string passes no
  // directory.
  HostPlatform& platform(const std::string& programFile = "SETUP.EXE", const std::string& screenshots = "") {
    HostOptions options;
    options.programFile = programFile;
    options.screenshotDir = screenshots;
    platform_ = std::make_unique<HostPlatform>(options);
    return *platform_;
  }
  // The own path exactly as the core finds it in the environment block.
  static std::string ownPathFromEnvironment(Platform& p) {
    // The block is a run of NUL-terminated strings ended by an empty string. For the bytes
    // "A=1\0\0" followed by two count bytes and "C:\X\0", the loop stops at i = 4 and the skip
    // lands on 7, where the path starts. A block that ends early yields an empty path.
    uint16_t size = 0;
    const uint8_t* block = p.environmentBlock(&size);
    uint16_t i = 0;
    // Each pass of the outer loop consumes one variable with its NUL. The loop ends when a string
    // starts with a zero byte, which is the empty string closing the list.
    while (i < size && block[i] != 0) {
      while (i < size && block[i] != 0) ++i;
      ++i;
    }
    i = static_cast<uint16_t>(i + 3);  // the empty string's NUL and the count
    std::string path;
    while (i < size && block[i] != 0) path += static_cast<char>(block[i++]);
    return path;
  }
  // Reads 100-byte chunks from the handle's current position. It stops at the first failed read or
  // the first zero-byte read, so the result is only what lies after the position.
  static std::string readAll(Platform& p, FileHandle h) {
    std::string all;
    char buffer[100];
    uint16_t done = 0;
    while (p.read(h, buffer, sizeof buffer, &done) && done > 0) all.append(buffer, done);
    return all;
  }
  // A short write counts as failure here. Success needs both the call's result and a full count.
  static bool writeText(Platform& p, FileHandle h, const std::string& text) {
    uint16_t done = 0;
    return p.write(h, text.data(), static_cast<uint16_t>(text.size()), &done) && done == text.size();
  }

  // This is the working directory for the whole test, so relative host paths such as
  // "DOCS/Guide.txt" resolve inside it.
  test::ScratchDirectory scratch_;
  std::unique_ptr<HostPlatform> platform_;

 private:
  mode_t previousUmask_ = 0;
  int input_ = -1;
  std::unique_ptr<test::SwappedFd> stdin_;
};

TEST_F(HostFiles, CreateWriteSeekReadAndMakeDirectories) {
  Platform& p = platform();
  FileHandle h = kNoFile;
  // The parent directory is not created implicitly. DOS paths use backslashes, while the host-side
  // checks use slashes.
  EXPECT_FALSE(p.create("DOCS\\Guide.txt", kAttrArchive, &h)) << "the directory is missing";
  EXPECT_TRUE(p.makeDirectory("DOCS"));
  EXPECT_FALSE(p.makeDirectory("DOCS")) << "exists already";
  ASSERT_TRUE(p.create("DOCS\\Guide.txt", kAttrArchive, &h));
  // File handles must start at 5 or above, past the five standard DOS handles.
  EXPECT_GE(h, 5);
  EXPECT_TRUE(writeText(p, h, "hello, world"));
  uint32_t position = 0;
  // "hello, world" is 12 bytes long, so position 7 leaves "world" to read.
  ASSERT_TRUE(p.seek(h, 7, SeekFrom::kStart, &position));
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(readAll(p, h), "world");
  // Seeking -5 from the end of a 12-byte file gives 12 - 5 = 7.
  ASSERT_TRUE(p.seek(h, -5, SeekFrom::kEnd, &position));
  EXPECT_EQ(position, 7u);
  // The position is 7, so -100 from the current position would be -93. That is refused.
  EXPECT_FALSE(p.seek(h, -100, SeekFrom::kCurrent, &position)) << "before the start";
  ASSERT_TRUE(p.seek(h, 0, SeekFrom::kCurrent, &position));
  EXPECT_EQ(position, 7u) << "a failed seek leaves the position";
  p.close(h);

  EXPECT_EQ(readFile("DOCS/Guide.txt"), "hello, world");
  // Both expected modes come from the 022 umask set in SetUp.
  EXPECT_EQ(modeOf("DOCS/Guide.txt"), 0644u) << "0666 less the umask";
  EXPECT_EQ(modeOf("DOCS"), 0755u) << "0777 less the umask";

  // Create truncates an existing file.
  ASSERT_TRUE(p.create("DOCS\\Guide.txt", kAttrArchive, &h));
  p.close(h);
  // Re-creating the file with nothing written leaves it empty.
  EXPECT_EQ(readFile("DOCS/Guide.txt"), "");
}

TEST_F(HostFiles, ReadsAreShortOnlyAtTheEndAndBadHandlesFail) {
  Platform& p = platform();
  writeFile("DATA.BIN", std::string(70000, 'x'));
  FileHandle h = kNoFile;
  ASSERT_TRUE(p.open("DATA.BIN", OpenMode::kRead, &h));
  // The buffer is static to keep 64 KiB off the stack. 65535 is the largest count a uint16_t
  // request can carry.
  static char buffer[65535];
  uint16_t done = 0;
  ASSERT_TRUE(p.read(h, buffer, 65535, &done));
  EXPECT_EQ(done, 65535);
  // In a 70000-byte file the second read returns the remaining 4465 bytes. A short count appears
  // only here, at the end of the file.
  ASSERT_TRUE(p.read(h, buffer, 65535, &done));
  EXPECT_EQ(done, 70000 - 65535);
  // At the end of the file a read still succeeds, but with zero bytes.
  ASSERT_TRUE(p.read(h, buffer, 10, &done));
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(p.write(h, buffer, 10, &done)) << "opened for reading";
  p.close(h);
  EXPECT_FALSE(p.read(h, buffer, 10, &done)) << "closed";
  // kNoFile, 4 (below the range of file handles) and 200 (beyond it) are all rejected.
  EXPECT_FALSE(p.read(kNoFile, buffer, 10, &done));
  EXPECT_FALSE(p.read(4, buffer, 10, &done));
  EXPECT_FALSE(p.read(200, buffer, 10, &done));
  // Closing an invalid or out-of-range handle has no visible effect.
  p.close(kNoFile);  // harmless
  p.close(1000);
}

TEST_F(HostFiles, WriteBeyondAFileSizeLimitIsAShortWriteLikeAFullDisk) {
  Platform& p = platform();
  struct rlimit saved = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  FileHandle h = kNoFile;
  // The file is created before the limit is lowered, so only the writes feel the limit.
  ASSERT_TRUE(p.create("BIG.BIN", kAttrArchive, &h));
  struct rlimit small = saved;
  // Only the soft limit is lowered, to 1000 bytes, so setrlimit can later raise it back to the
  // saved value.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  static const char data[3000] = {};
  uint16_t done = 0;
  // A 2000-byte write against a 1000-byte limit stops at 1000 and still reports success with a
  // short count.
  bool ok = p.write(h, data, 2000, &done);
  uint16_t doneAtLimit = 0;
  // Once the file is at the limit, a further write succeeds with zero bytes rather than failing.
  bool okAtLimit = p.write(h, data, 10, &doneAtLimit);
  // The limit is restored before any expectation is checked, so the rest of the test run writes
  // without it.
  setrlimit(RLIMIT_FSIZE, &saved);
  p.close(h);
  EXPECT_TRUE(ok);
  EXPECT_EQ(done, 1000);
  EXPECT_TRUE(okAtLimit);
  EXPECT_EQ(doneAtLimit, 0);
}

TEST_F(HostFiles, HandlesRunOutLikeDosFileHandles) {
  Platform& p = platform();
  writeFile("A", "a");
  std::vector<FileHandle> handles;
  FileHandle h = kNoFile;
  while (handles.size() < 100 && p.open("A", OpenMode::kRead, &h)) handles.push_back(h);
  // 32 opens succeed before one fails.
  EXPECT_EQ(handles.size(), 32u);
  p.close(handles[3]);
  ASSERT_TRUE(p.open("A", OpenMode::kRead, &h));
  // Only one slot is free at this point, so this shows that a freed slot is reused. It does not
  // show which free slot is chosen.
  EXPECT_EQ(h, handles[3]) << "the freed slot is reused";
  // The reopened handle equals handles[3], so this loop closes it too.
  for (FileHandle each : handles) p.close(each);
}

// Root bypasses permission bits in open(2). The refusals below must therefore come from the
// platform checking the read-only mode itself.
TEST_F(HostFiles, ReadOnlyFilesResistWritesEvenForRoot) {
  Platform& p = platform();
  writeFile("LOCKED.TXT", "keep");
  chmod("LOCKED.TXT", 0444);
  FileHandle h = kNoFile;
  ASSERT_TRUE(p.open("LOCKED.TXT", OpenMode::kRead, &h));
  p.close(h);
  EXPECT_FALSE(p.open("LOCKED.TXT", OpenMode::kReadWrite, &h));
  EXPECT_FALSE(p.create("LOCKED.TXT", kAttrArchive, &h));
  // remove returns nothing, so the check is the file's unchanged content.
  p.remove("LOCKED.TXT");
  EXPECT_EQ(readFile("LOCKED.TXT"), "keep");

  // Clearing the attribute gives the owner write permission back.
  ASSERT_TRUE(p.setAttributes("LOCKED.TXT", 0));
  // 0444 plus owner write gives 0644.
  EXPECT_EQ(modeOf("LOCKED.TXT"), 0644u);
  ASSERT_TRUE(p.open("LOCKED.TXT", OpenMode::kReadWrite, &h));
  p.close(h);
  p.remove("LOCKED.TXT");
  EXPECT_FALSE(exists("LOCKED.TXT"));
}

TEST_F(HostFiles, AttributesMapToPermissionBits) {
  Platform& p = platform();
  struct Case {
    uint8_t attributes;
    mode_t mode;
  };
  // Only the read-only bit changes the mode (0444 against 0644). The hidden and system bits leave
  // it unchanged, and 0 restores owner write.
  const Case cases[] = {{kAttrArchive, 0644}, {kAttrReadOnly | kAttrArchive, 0444}, {kAttrHidden | kAttrSystem, 0644},
                        {kAttrReadOnly | kAttrHidden, 0444}, {0, 0644}};
  writeFile("F", "x");
  for (const Case& c : cases) {
    ASSERT_TRUE(p.setAttributes("F", c.attributes));
    EXPECT_EQ(modeOf("F"), c.mode) << int(c.attributes);
  }
  EXPECT_FALSE(p.setAttributes("MISSING", 0));
  mkdir("D", 0755);
  // The call succeeds on a directory, yet the directory mode keeps owner write.
  EXPECT_TRUE(p.setAttributes("D", kAttrReadOnly));
  EXPECT_EQ(modeOf("D"), 0755u) << "a DOS directory stays writable";

  // A file created read-only keeps a writable handle.
  FileHandle h = kNoFile;
  // The read-only attribute does not stop writes through the creating handle. The file is 0444 on
  // disk after close.
  ASSERT_TRUE(p.create("RO.TXT", kAttrReadOnly, &h));
  EXPECT_TRUE(writeText(p, h, "data"));
  p.close(h);
  EXPECT_EQ(modeOf("RO.TXT"), 0444u);
  EXPECT_EQ(readFile("RO.TXT"), "data");
}

TEST_F(HostFiles, FileTimeSetBeforeTheLastWritesIsTheTimeOnDisk) {
  Platform& p = platform();
  FileHandle h = kNoFile;
  ASSERT_TRUE(p.create("DATED.TXT", kAttrArchive, &h));
  EXPECT_TRUE(writeText(p, h, "first"));
  // The time packs hours from bit 11, minutes from bit 5 and seconds halved in bits 0 to 4, so 15
  // stands for 30 seconds.
  const uint16_t time = (10 << 11) | (20 << 5) | 15;  // 10:20:30
  // The date packs the year offset from 1980 from bit 9, the month from bit 5 and the day in bits
  // 0 to 4.
  const uint16_t date = ((2001 - 1980) << 9) | (9 << 5) | 9;
  ASSERT_TRUE(p.setFileTime(h, time, date));
  // The set time must survive this later write. The time on disk after close is the one that was
  // set, not the time of the last write.
  EXPECT_TRUE(writeText(p, h, " and more"));
  p.close(h);

  struct stat status = {};
  ASSERT_EQ(stat("DATED.TXT", &status), 0);
  // The packed time is read as local time, so the comparison uses mktime with the zone's
  // summer-time rule.
  EXPECT_EQ(status.st_mtime, test::localTime(2001, 9, 9, 10, 20, 30));
  EXPECT_EQ(readFile("DATED.TXT"), "first and more");

  // An impossible date is refused and the file keeps the time of its writes.
  ASSERT_TRUE(p.create("UNDATED.TXT", kAttrArchive, &h));
  // A zero date has neither month nor day, so it is refused.
  EXPECT_FALSE(p.setFileTime(h, 0, 0));
  p.close(h);
  ASSERT_EQ(stat("UNDATED.TXT", &status), 0);
  // The modification time must fall within the last 600 seconds, meaning it is still the time of
  // the create.
  EXPECT_GT(status.st_mtime, ::time(nullptr) - 600);
  EXPECT_FALSE(p.setFileTime(kNoFile, time, date));
}

TEST_F(HostFiles, OnlyRegularFilesOpenAndNothingBlocks) {
  Platform& p = platform();
  mkdir("DIR", 0755);
  ASSERT_EQ(mkfifo("PIPE", 0644), 0);
  FileHandle h = kNoFile;
  EXPECT_FALSE(p.open("DIR", OpenMode::kRead, &h));
  // A plain open(2) of a FIFO for reading waits for a writer. That would hang the test, so the
  // refusal must come without such a wait.
  EXPECT_FALSE(p.open("PIPE", OpenMode::kRead, &h)) << "must not wait for a writer";
  EXPECT_FALSE(p.create("DIR", kAttrArchive, &h));
  EXPECT_FALSE(p.create("PIPE", kAttrArchive, &h));
  // remove does not delete directories.
  p.remove("DIR");
  EXPECT_TRUE(exists("DIR"));
}

TEST_F(HostFiles, PathsNeverLeaveTheWorkingDirectory) {
  // The platform's working directory is scratch/inner, and its program file is the relative
  // "../SETUP.EXE".
  mkdir("inner", 0755);
  ASSERT_EQ(chdir("inner"), 0);
  HostPlatform& p = platform("../SETUP.EXE");
  FileHandle h = kNoFile;
  writeFile("../OUTSIDE.TXT", "outside");
  // Parent references and the absolute backslash path below are all refused, and nothing outside
  // "inner" is touched.
  EXPECT_FALSE(p.create("..\\OUTSIDE.TXT", kAttrArchive, &h));
  EXPECT_FALSE(p.open("..\\OUTSIDE.TXT", OpenMode::kRead, &h));
  EXPECT_FALSE(p.create("\\tmp\\EVIL.TXT", kAttrArchive, &h));
  EXPECT_FALSE(p.makeDirectory("..\\NEWDIR"));
  EXPECT_FALSE(p.setAttributes("..\\OUTSIDE.TXT", kAttrReadOnly));
  p.remove("..\\OUTSIDE.TXT");
  EXPECT_EQ(readFile("../OUTSIDE.TXT"), "outside");
  EXPECT_FALSE(exists("../NEWDIR"));
  EXPECT_EQ(modeOf("../OUTSIDE.TXT"), 0644u);
  // Returns to the scratch directory before TearDown destroys the platform.
  ASSERT_EQ(chdir(".."), 0);
}

TEST_F(HostFiles, TemporaryFilesGoToTheWorkingDirectory) {
  Platform& p = platform();
  FileHandle h = kNoFile;
  // Names containing '$' and '~' are kept literally and land in the working directory.
  ASSERT_TRUE(p.create("$DIR$KI$.TM~", kAttrArchive, &h));
  p.close(h);
  ASSERT_TRUE(p.create("$REP$TMP.TM~", kAttrArchive, &h));
  p.close(h);
  EXPECT_TRUE(exists(scratch_.path() + "/$DIR$KI$.TM~"));
  EXPECT_TRUE(exists(scratch_.path() + "/$REP$TMP.TM~"));
  p.remove("$DIR$KI$.TM~");
  EXPECT_FALSE(exists("$DIR$KI$.TM~"));
}

TEST_F(HostFiles, ShortOwnPathIsTheAbsolutePath) {
  writeFile("SETUP.EXE", "MZ");
  HostPlatform& p = platform("SETUP.EXE");
  // A short program file comes back as its absolute host path, with slashes.
  EXPECT_EQ(ownPathFromEnvironment(p), scratch_.path() + "/SETUP.EXE");
  FileHandle h = kNoFile;
  // The own path opens even though it is absolute, unlike the backslash absolute path refused in
  // PathsNeverLeaveTheWorkingDirectory.
  ASSERT_TRUE(p.open(ownPathFromEnvironment(p).c_str(), OpenMode::kRead, &h));
  EXPECT_EQ(readAll(p, h), "MZ");
  p.close(h);
}

TEST_F(HostFiles, LongOwnPathGetsAShortAliasThatReachesTheRealFile) {
  std::string dir = "a-rather-long-folder-name-to-push-the-path-beyond-what-dos-keeps";
  mkdir(dir.c_str(), 0755);
  dir += "/and-one-more-level-of-folders-with-a-long-name";
  mkdir(dir.c_str(), 0755);
  std::string file = dir + "/SETUP.EXE";
  writeFile(file, "MZ-original");
  // The file is made read-only so the later repair steps must clear the attribute before writing.
  chmod(file.c_str(), 0444);
  // This checks that the real path is longer than the 128 bytes the own path may take.
  ASSERT_GT(scratch_.path().size() + 1 + file.size(), 128u);

  HostPlatform& p = platform(file);
  std::string own = ownPathFromEnvironment(p);
  EXPECT_LE(own.size(), 128u);
  // The alias starts with "/proc/self/fd/", so it reaches the file through a descriptor in the
  // test process rather than by name.
  EXPECT_EQ(own.rfind("/proc/self/fd/", 0), 0u) << own;

  FileHandle h = kNoFile;
  ASSERT_TRUE(p.open(own.c_str(), OpenMode::kRead, &h));
  EXPECT_EQ(readAll(p, h), "MZ-original");
  p.close(h);
  // The repair path: clear the attributes, open read-write, write in place.
  EXPECT_FALSE(p.open(own.c_str(), OpenMode::kReadWrite, &h));
  // Clearing the attributes through the alias changes the real file's mode.
  ASSERT_TRUE(p.setAttributes(own.c_str(), 0));
  EXPECT_EQ(modeOf(file), 0644u);
  ASSERT_TRUE(p.open(own.c_str(), OpenMode::kReadWrite, &h));
  uint32_t position = 0;
  // Writing "REPAIRED" at offset 3 overwrites "original" exactly, because both are 8 bytes. "MZ-"
  // stays, giving the 11-byte "MZ-REPAIRED".
  ASSERT_TRUE(p.seek(h, 3, SeekFrom::kStart, &position));
  EXPECT_TRUE(writeText(p, h, "REPAIRED"));
  p.close(h);
  EXPECT_EQ(readFile(file), "MZ-REPAIRED");
}

TEST_F(HostFiles, LongPathToAMissingFileCannotBeOpened) {
  std::string file = std::string(150, 'x') + "/SETUP.EXE";
  // The directory of 150 'x' characters never exists, but a path of at most 128 bytes is still
  // produced.
  HostPlatform& p = platform(file);
  std::string own = ownPathFromEnvironment(p);
  EXPECT_LE(own.size(), 128u);
  FileHandle h = kNoFile;
  EXPECT_FALSE(p.open(own.c_str(), OpenMode::kRead, &h));
}

TEST_F(HostFiles, MemoryBlocks) {
  Platform& p = platform();
  EXPECT_TRUE(p.resizeProgramBlock(2141));
  WorkSegment* segment = p.allocateWorkSegment();
  ASSERT_NE(segment, nullptr);
  // Index 65535 is written, so the segment must hold at least 65536 bytes.
  segment->bytes[65535] = 1;
  // A second request returns the same pointer instead of a new segment.
  EXPECT_EQ(p.allocateWorkSegment(), segment) << "one block for the whole run";
  // 512 * 64 = 32768 bytes.
  void* block = p.allocateBlock(512 * 64);
  ASSERT_NE(block, nullptr);
  p.freeBlock(block);
}

// Standard input and output as files: the byte rules for keys and the
// plain-output rules for the BIOS text calls.
class PlainStreams : public testing::Test {
 protected:
  // The inner scope matters. The platform is declared after both swaps, so it is destroyed before
  // descriptors 0 and 1 are restored, and only after that is "out" read back.
  std::string run(const std::string& keys, void (*body)(HostPlatform&, std::vector<KeyEvent>&),
                  std::vector<KeyEvent>* keysRead) {
    writeFile("keys", keys);
    int in = ::open("keys", O_RDONLY);
    int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    {
      test::SwappedFd swapIn(0, in);
      test::SwappedFd swapOut(1, out);
      HostOptions options;
      options.programFile = "SETUP.EXE";
      HostPlatform platform(options);
      body(platform, *keysRead);
      platform.finish();
    }
    ::close(in);
    ::close(out);
    return readFile("out");
  }
  test::ScratchDirectory scratch_;
};

TEST_F(PlainStreams, KeysAreBytesAndEndOfInputIsEnter) {
  std::vector<KeyEvent> keys;
  // The explicit length 4 keeps the trailing NUL byte as a key.
  run(std::string("yN\x1b\0", 4),
      [](HostPlatform& p, std::vector<KeyEvent>& k) {
        // Seven reads from four bytes, so the last three meet end of input.
        for (int i = 0; i < 7; ++i) k.push_back(p.readKey());
      },
      &keys);
  const KeyEvent expected[] = {{'y', 0x15}, {'N', 0x31}, {0x1B, 1}, {0, 0x3B}, {0x0D, 0x1C}, {0x0D, 0x1C}, {0x0D, 0x1C}};
  ASSERT_EQ(keys.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(keys[i].charCode, expected[i].charCode) << i;
    EXPECT_EQ(keys[i].scanCode, expected[i].scanCode) << i;
  }
}

TEST_F(PlainStreams, ConsoleBytesPassUnchangedAndAttributeWritesAreSilent) {
  std::vector<KeyEvent> unused;
  std::string out = run("",
                        [](HostPlatform& p, std::vector<KeyEvent>&) {
                          // sizeof - 1 drops the array's terminating NUL.
                          const uint8_t message[] = "Not enough memory!\x07\r\nMoving.\r";
                          p.consoleWrite(message, sizeof message - 1);
                          // On a plain stdout, character-and-attribute writes produce no bytes.
                          // Only the teletype calls reach the output.
                          p.biosWriteCharAttr(' ', 0x07, 160);
                          for (uint8_t c : {'H', 'i', '\r', '\n', '\b', '\a', '\x01', '\xDB'}) {
                            p.biosWriteCharAttr(c, 0x1E, 1);
                            p.biosTeletype(c);
                          }
                        },
                        &unused);
  // Control bytes and the high byte 0xDB pass through unchanged.
  EXPECT_EQ(out, std::string("Not enough memory!\x07\r\nMoving.\r") + "Hi\r\n\b\a\x01\xDB");
}

TEST_F(PlainStreams, ScreenshotsAtEachKeyWaitInGraphicsModesOnly) {
  std::vector<KeyEvent> unused;
  mkdir("shots", 0755);
  // Three keys serve four waits, so the fourth wait meets end of input.
  writeFile("keys", "abc");
  int in = ::open("keys", O_RDONLY);
  int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    test::SwappedFd swapIn(0, in);
    test::SwappedFd swapOut(1, out);
    HostOptions options;
    options.programFile = "SETUP.EXE";
    options.screenshotDir = "shots";
    HostPlatform p(options);
    // In text mode a key wait takes no picture.
    p.readKey();  // text mode: no picture
    p.biosSetMode(0x13);
    const uint8_t red[3] = {63, 0, 0};
    // Palette entry 5 is set to the 6-bit value 63 for red, which appears as 255 in the picture.
    p.biosSetDacBlock(5, 1, red);
    const uint8_t pixels[4] = {5, 5, 5, 5};
    p.videoWrite(0, pixels, 4);
    // The picture files are numbered by key wait, not by pictures written. Waits 0 and 3 were in
    // text mode, so their files are missing, while waits 1 and 2 produce screen-001 and
    // screen-002.
    p.readKey();
    p.biosSetMode(0x12);
    p.readKey();
    p.biosSetMode(0x03);
    p.readKey();
    EXPECT_EQ(p.screenshotsWritten(), 2);
  }
  ::close(in);
  ::close(out);
  // Graphics modes draw nothing on a stdout that is not a terminal.
  EXPECT_EQ(readFile("out"), "") << "nothing drawn on a plain stdout";
  EXPECT_FALSE(exists("shots/screen-000.png"));
  EXPECT_FALSE(exists("shots/screen-003.png"));

  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, "shots/screen-001.png"));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  // In RGB each pixel takes 3 bytes, so pixel n starts at byte n * 3. Pixels 0 to 3 use entry 5,
  // and pixel 4 was never written.
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[3 * 3], 255);
  EXPECT_EQ(rgb[4 * 3], 0) << "pixel 4 was not written";

  png_image second = {};
  second.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&second, "shots/screen-002.png"));
  EXPECT_EQ(second.width, 640u);
  EXPECT_EQ(second.height, 480u);
  png_image_free(&second);
}

// Standard output on a pseudo-terminal: what a user's terminal receives.
class TerminalOutput : public testing::Test {
 protected:
  // A 100-column pty makes clipping and the 80-column wrap visible. TERM is set before the
  // platform is constructed, so construction already sees it.
  void SetUp() override {
    struct winsize size = {};
    size.ws_col = 100;
    size.ws_row = 30;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    writeFile("keys", "");
    in_ = ::open("keys", O_RDONLY);
    swapIn_ = std::make_unique<test::SwappedFd>(0, in_);
    swapOut_ = std::make_unique<test::SwappedFd>(1, slave_);
    setenv("TERM", "xterm-256color", 1);
    HostOptions options;
    options.programFile = "SETUP.EXE";
    platform_ = std::make_unique<HostPlatform>(options);
  }
  // The platform is destroyed while stdout is still the pty, so its final output goes to the
  // terminal before the descriptors are restored and closed.
  void TearDown() override {
    platform_.reset();
    swapOut_.reset();
    swapIn_.reset();
    ::close(in_);
    ::close(slave_);
    ::close(master_);
  }
  // Everything the terminal received so far.
  std::string received() {
    // This drains the master side until 50 ms pass with no data or a read fails. Each call returns
    // only what arrived since the previous call.
    std::string all;
    char buffer[4096];
    struct pollfd fd = {master_, POLLIN, 0};
    while (poll(&fd, 1, 50) > 0) {
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      all.append(buffer, static_cast<size_t>(got));
    }
    return all;
  }
  test::ScratchDirectory scratch_;
  std::unique_ptr<HostPlatform> platform_;

 private:
  int master_ = -1;
  int slave_ = -1;
  int in_ = -1;
  std::unique_ptr<test::SwappedFd> swapIn_;
  std::unique_ptr<test::SwappedFd> swapOut_;
};

TEST_F(TerminalOutput, LineEndsPassUnchanged) {
  const uint8_t text[] = "one\ntwo\r\n";
  platform_->consoleWrite(text, sizeof text - 1);
  // The bytes come through the pty, so they match only if neither the platform nor the terminal
  // settings insert a CR before an LF.
  EXPECT_EQ(received(), "one\ntwo\r\n") << "no LF to CR LF translation";
}

TEST_F(TerminalOutput, AttributeWritesLeaveTheCursorAndColoursAsTheyWere) {
  platform_->biosWriteCharAttr(' ', 0x07, 160);
  std::string out = received();
  // rfind with position 0 tests that the output starts with ESC 7, the cursor save.
  ASSERT_EQ(out.rfind("\x1b" "7", 0), 0u) << "cursor saved first";
  EXPECT_NE(out.find("\x1b[?7l"), std::string::npos) << "no wrapping, so no scrolling";
  // 160 spaces are requested, but only the 100 that fit the terminal's width are sent.
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 100) << "clipped to the terminal's width";
  EXPECT_NE(out.find("\x1b" "8\x1b[?7h\x1b[0m"), std::string::npos) << "cursor, wrap and colours restored";
  // Attribute writes leave the emulated cursor at column 0.
  EXPECT_EQ(platform_->adapter().cursorColumn(), 0);

  platform_->biosWriteCharAttr(0x01, 0x1E, 1);
  platform_->biosTeletype(0x01);
  out = received();
  // Attribute 1Eh maps to foreground 93 and background 44, and character 01h is drawn as U+263A.
  EXPECT_NE(out.find("\x1b[0;93;44m\u263A\x1b[0m"), std::string::npos) << "glyph in yellow on blue";
}

TEST_F(TerminalOutput, TeletypeControlsActAndLinesBreakAtColumn80) {
  for (uint8_t c : {'\r', '\n', '\b', '\a'}) {
    platform_->biosWriteCharAttr(c, 0x4F, 1);
    platform_->biosTeletype(c);
  }
  std::string out = received();
  // Each control is first drawn as its glyph, then acts as itself.
  EXPECT_NE(out.find("\u266A\x1b" "8"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0m\r"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0m\n"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0m\b"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0m\a"), std::string::npos);

  platform_->biosTeletype('\r');
  // The CR puts the cursor at column 0, so the 80th 'x' fills the PC line and the platform emits
  // CR LF even on a 100-column terminal.
  for (int i = 0; i < 80; ++i) platform_->biosTeletype('x');
  out = received();
  EXPECT_EQ(out.substr(out.size() - 7), "x\x1b[0m\r\n") << "the PC's 80-column wrap on a 100-column terminal";
}

TEST_F(TerminalOutput, PicturesUseTheAlternateScreenUntilTextModeReturns) {
  platform_->biosSetMode(0x13);
  // This discards the output of the mode switch itself. The picture is drawn at the key wait that
  // follows.
  received();
  platform_->readKey();
  std::string out = received();
  // Drawing starts by switching to the alternate screen.
  EXPECT_EQ(out.rfind("\x1b[?1049h", 0), 0u);
  // U+2580, the upper half block, in UTF-8.
  EXPECT_NE(out.find("\xe2\x96\x80"), std::string::npos) << "half blocks";
  EXPECT_NE(out.find("\x1b[48;2;0;0;0m"), std::string::npos) << "24-bit colour";
  platform_->biosSetMode(0x03);
  // Returning to text mode sends exactly this sequence: reset colours, show the cursor, leave the
  // alternate screen.
  EXPECT_EQ(received(), "\x1b[0m\x1b[?25h\x1b[?1049l");
}

}  // namespace
}  // namespace sfx
