// The sfx86-pack tool from the outside: refused inputs and their messages,
// OUT left alone when packing fails, links, and -L / -t on good and damaged
// archives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <random>

#include "pack/ArchiveReader.h"
#include "pack/Packer.h"
#include "pack/RecoveryRecord.h"
#include "pack/Stub.h"
#include "tests/pack/PackTestSupport.h"

namespace sfx::packtest {
namespace {

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t before the shift so that
// a byte of 0x80 or more does not land in an int's sign bit. For example, bytes 01 02 03 04 give
// 0x04030201.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// Each test gets its own scratch folder holding in/a.txt (6 bytes) and in/sub/b.txt (5000 bytes).
// Several expected totals below count on this: 2 files, 2 folders and 6 + 5000 = 5006 bytes.
class PackTool : public testing::Test {
 protected:
  void SetUp() override {
    makeFolder(dir / "in");
    makeFolder(dir / "in/sub");
    writeText(dir / "in/a.txt", "alpha\n");
    writeText(dir / "in/sub/b.txt", std::string(5000, 'b'));
  }
  // Runs the packer with the scratch folder as its working directory, so every relative path in
  // `args` resolves inside it.
  RunResult pack(const std::vector<std::string>& args) { return runPack(args, dir.path()); }

  // Built before SetUp and destroyed after the test, so each test's files are removed with the
  // folder.
  ScratchFolder dir;
};

// Each refusal must leave a file already at the output path untouched. The folder listing at the
// end also shows that no stray file remains beside it.
TEST_F(PackTool, RefusedInputsLeaveOutAlone) {
  writeText(dir / "OUT.EXE", "old contents");
  makeFolder(dir / "afolder");
  makeFolder(dir / "empty");
  // A named pipe is neither a regular file nor a folder, which is what the second case relies on.
  mkfifo((dir / "pipe").c_str(), 0644);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } const cases[] = {
      {{"-o", "OUT.EXE", "in", "missing.txt"}, "sfx86-pack: cannot read missing.txt: No such file or directory\n"},
      {{"-o", "OUT.EXE", "pipe"}, "sfx86-pack: pipe is neither a file nor a folder\n"},
      {{"-o", "OUT.EXE", "in", "OUT.EXE"}, "sfx86-pack: the output OUT.EXE is one of the inputs (OUT.EXE)\n"},
      {{"-o", "afolder", "in"}, "sfx86-pack: afolder is a folder\n"},
      {{"-o", "nofolder/OUT.EXE", "in"}, "sfx86-pack: cannot write in nofolder/: No such file or directory\n"},
      {{"-o", "OUT.EXE", "--comment", "none.txt", "in"}, "sfx86-pack: cannot read comment none.txt\n"},
      {{"-o", "OUT.EXE", "--picture", "in/a.txt", "in"},
       "sfx86-pack: picture in/a.txt is not a PNG file\n"},
      {{"-o", "OUT.EXE", "--stub", "in/a.txt", "in"}, "sfx86-pack: stub in/a.txt is not an MZ program\n"},
      {{"-o", "OUT.EXE", "--recovery", "510x4", "in"},
       "sfx86-pack: recovery record: the sector size must be a multiple of 4 from 4 to 4096\n"},
      {{"-o", "OUT.EXE", "--recovery", "4096x16", "in"},
       "sfx86-pack: recovery record: sector size times areas must stay below 65,536\n"},
      {{"-o", "OUT.EXE", "--recovery", "512x65", "in"},
       "sfx86-pack: recovery record: the number of areas must be 1 to 64\n"},
      {{"-o", "OUT.EXE", "empty/."}, "sfx86-pack: nothing to pack: the inputs hold no files or folders\n"},
      // A file that reads longer than its size: found only while writing.
      {{"-o", "OUT.EXE", "/proc/self/stat"}, "sfx86-pack: /proc/self/stat grew while it was being packed\n"},
      // One that reads shorter (sysfs gives every file a size of a page).
      {{"-o", "OUT.EXE", "/sys/devices/system/cpu/online"},
       "sfx86-pack: /sys/devices/system/cpu/online became shorter while it was being packed\n"},
  };
  // Every case must exit with 1 and print exactly its message. OUT.EXE must still hold "old
  // contents", so a failed run, even one that fails only while writing, never replaces it.
  for (const auto& c : cases) {
    const RunResult r = pack(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(readBytes(dir / "OUT.EXE"), bytesOf("old contents")) << c.message;
  }
  // No temporary file is left behind either.
  EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"OUT.EXE", "afolder", "empty", "in", "pipe"}));
}

TEST_F(PackTool, ArgumentMistakesAreUsageErrors) {
  // None of these should ever read the inputs. A bad level, an unknown option, a malformed
  // --recovery, a -L mixed with -t or with inputs, or a missing value all count as usage mistakes.
  const std::vector<std::vector<std::string>> cases = {
      {"in"}, {"-o", "X.EXE"}, {"-o", "X.EXE", "-l", "0", "in"}, {"-o", "X.EXE", "-l", "10", "in"},
      {"-o", "X.EXE", "--bogus", "in"}, {"-o", "X.EXE", "--recovery", "512", "in"},
      {"-o", "X.EXE", "--picture-mode", "14h", "in"}, {"-L", "X.EXE", "-t", "X.EXE"}, {"-L", "X.EXE", "in"},
      {"-o"}, {"-o", "X.EXE", "--recovery", "0%", "in"}, {"-o", "X.EXE", "--recovery", "101%", "in"},
      {"-o", "X.EXE", "--recovery", "%", "in"}, {"-o", "X.EXE", "--recovery", "1.2.3%", "in"},
      {"-o", "X.EXE", "--recovery", "-1%", "in"}, {"-o", "X.EXE", "in", "-x"}, {"-o", "X.EXE", "-x", "", "in"},
      {"-o", "X.EXE", "-@=yes"}, {"-L", "X.EXE", "-@"}};
  for (const auto& args : cases) {
    const RunResult r = pack(args);
    // The first two arguments are enough to tell the cases apart in a failure message.
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_NE(r.err.find("--help"), std::string::npos);
  }
  // No usage error may create the output file.
  EXPECT_FALSE(pathExists(dir / "X.EXE"));
  EXPECT_EQ(pack({"--help"}).exitCode, 0);
}

TEST_F(PackTool, OutputInsideAnInputFolderIsRefusedOnceItExists) {
  // The first run succeeds because in/SETUP.EXE does not exist yet while in is scanned. That run
  // then leaves it inside in for the second run to find.
  ASSERT_EQ(pack({"-o", "in/SETUP.EXE", "in"}).exitCode, 0);  // not there yet while scanning
  const RunResult again = pack({"-o", "in/SETUP.EXE", "in"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "sfx86-pack: the output in/SETUP.EXE is one of the inputs (in/SETUP.EXE)\n");
}

TEST_F(PackTool, LinksAreFollowedOnlyOnTheCommandLine) {
  // A link inside an input folder, pointing back to a.txt. It must be skipped, not packed.
  symlink("../in/a.txt", (dir / "in/sub/link.txt").c_str());
  symlink("..", (dir / "in/sub/up").c_str());  // would loop if followed
  // A link named directly on the command line is followed, so its target's contents are packed
  // under the link's own name.
  symlink("in/a.txt", (dir / "top.txt").c_str());
  const RunResult r = pack({"-v", "-o", "OUT.EXE", "in", "top.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning: skipped symbolic link in/sub/link.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: skipped symbolic link in/sub/up"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("top.txt -> TOP.TXT\n"), std::string::npos) << r.out;
  const RunResult list = pack({"-L", "OUT.EXE"});
  EXPECT_EQ(list.exitCode, 0);
  // The listing must hold no LINK entry, which shows that in/sub/link.txt was left out and not
  // packed under its target.
  EXPECT_EQ(list.out.find("LINK"), std::string::npos);
  EXPECT_NE(list.out.find("TOP.TXT"), std::string::npos);
}

TEST_F(PackTool, VerboseShowsEachMapping) {
  // The long name with spaces shows the short-name mapping. The spaces are dropped, the first six
  // letters are kept with ~1, and the extension is cut to three letters: LONGFI~1.TEX.
  writeText(dir / "in/sub/Long File Name.text", "x");
  const RunResult r = pack({"-v", "-o", "OUT.EXE", "in"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The expected mapping order is by name bytes, so "Long File Name.text" ('L' is 0x4C) comes
  // before "b.txt" ('b' is 0x62). The totals are 3 files (6 + 1 + 5000 = 5007 bytes) and 2 folders
  // (in and sub).
  EXPECT_EQ(r.out,
            "in -> IN\\\n"
            "in/a.txt -> IN\\A.TXT\n"
            "in/sub -> IN\\SUB\\\n"
            "in/sub/Long File Name.text -> IN\\SUB\\LONGFI~1.TEX\n"
            "in/sub/b.txt -> IN\\SUB\\B.TXT\n"
            "OUT.EXE: 3 files, 2 folders, 5007 bytes packed into " +
                std::to_string(readBytes(dir / "OUT.EXE").size()) + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PackTool, DefaultStubIsAnMzProgramWhoseImageEndsAtTheArchive) {
  ASSERT_EQ(pack({"-o", "OUT.EXE", "in"}).exitCode, 0);
  const Bytes out = readBytes(dir / "OUT.EXE");
  const Bytes stub = pack::defaultStub();
  ASSERT_GT(out.size(), stub.size() + 4);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(stub.size())), stub);
  // The stub's MZ header must describe a load image exactly as long as the stub, because the
  // archive's "YRM>" magic has to start right where that image ends.
  EXPECT_EQ(pack::mzLoadImageSize(out.data()), stub.size());
  EXPECT_EQ(std::string(out.begin() + static_cast<long>(stub.size()), out.begin() + static_cast<long>(stub.size()) + 4),
            "YRM>");
  // A stub given with --stub is used as it stands.
  Bytes custom = stub;
  // The custom stub is padded with 0x90 bytes to 700 bytes.
  custom.resize(700, 0x90);
  // In the MZ header, byte 2 holds the bytes used in the last 512-byte page and byte 4 holds the
  // page count. So 188 here and 2 pages below give 512 + 188 = 700.
  custom[2] = 700 % 512;
  custom[4] = 2;
  writeBytes(dir / "STUB.EXE", custom);
  ASSERT_EQ(pack({"-o", "OUT2.EXE", "--stub", "STUB.EXE", "in"}).exitCode, 0);
  // Byte 700 is the 'Y' of the archive magic, which shows the archive follows the 700-byte custom
  // stub directly.
  EXPECT_EQ(readBytes(dir / "OUT2.EXE")[700], 'Y');
  // A stub whose header does not describe the whole file is refused.
  custom.push_back(0);
  writeBytes(dir / "STUB.EXE", custom);
  const RunResult bad = pack({"-o", "OUT3.EXE", "--stub", "STUB.EXE", "in"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "sfx86-pack: stub STUB.EXE: its MZ header describes a load image of 700 bytes, but the file has "
            "701; the archive must follow the load image directly\n");
}

// --- -x, -@ and --recovery N%. ---

class Selection : public PackTool {
 protected:
  // Adds an object file, a dot-folder and a nested folder for the exclusion patterns to match.
  void SetUp() override {
    PackTool::SetUp();
    writeText(dir / "in/sub/x.o", "object");
    makeFolder(dir / "in/.git");
    writeText(dir / "in/.git/config", "git");
    makeFolder(dir / "in/sub/old");
    writeText(dir / "in/sub/old/d.txt", "old");
  }
  // The archive's paths, one a line, as -L lists them.
  std::string packedPaths(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all = {"-o", "OUT.EXE"};
    all.insert(all.end(), args.begin(), args.end());
    // Goes through runProgram and not runPack because only runProgram passes standard input, which
    // the -@ tests need.
    const RunResult r = runProgram(SFX86_PACK_BINARY, all, dir.path(), input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string paths;
    const std::string listing = pack({"-L", "OUT.EXE"}).out;
    // Starts at the listing's "  Path" heading. Each following line that begins with a space is an
    // entry, and its path is the text after its last double space. The loop ends at the first line
    // that does not begin with a space, or at the end of the text.
    for (size_t at = listing.find("  Path\n"); at != std::string::npos;) {
      const size_t end = listing.find('\n', at + 1);
      if (end == std::string::npos || listing.compare(end + 1, 1, " ") != 0) break;
      const size_t next = listing.find('\n', end + 1);
      const std::string line = listing.substr(end + 1, next - end - 1);
      paths += line.substr(line.rfind("  ") + 2) + "\n";
      at = end + 1;
    }
    return paths;
  }
};

TEST_F(Selection, ExcludedFilesAndFoldersAreLeftOut) {
  // ".git" is stored as GIT~1. In the expected order, a folder's files come before its subfolders,
  // so IN\SUB lists B.TXT and X.O before OLD.
  EXPECT_EQ(packedPaths({"in"}),
            "IN\n"
            "IN\\A.TXT\n"
            "IN\\GIT~1\n"
            "IN\\GIT~1\\CONFIG\n"
            "IN\\SUB\n"
            "IN\\SUB\\B.TXT\n"
            "IN\\SUB\\X.O\n"
            "IN\\SUB\\OLD\n"
            "IN\\SUB\\OLD\\D.TXT\n");
  struct Case {
    std::vector<std::string> args;
    std::string paths;
  } const cases[] = {
      // Without a slash: the name, at any depth; a folder goes whole.
      {{"-x", "*.o", "-x", ".git", "in"},
       "IN\nIN\\A.TXT\nIN\\SUB\nIN\\SUB\\B.TXT\nIN\\SUB\\OLD\nIN\\SUB\\OLD\\D.TXT\n"},
      {{"--exclude=*.txt", "-x.git", "in"}, "IN\nIN\\SUB\nIN\\SUB\\X.O\nIN\\SUB\\OLD\n"},
      {{"-x", "sub", "in"}, "IN\nIN\\A.TXT\nIN\\GIT~1\nIN\\GIT~1\\CONFIG\n"},
      // With a slash: the whole path as packed, '*' within one folder.
      {{"-x", "in/sub/*", "-x", "in/.git", "in"}, "IN\nIN\\A.TXT\nIN\\SUB\n"},
      {{"-x", "*/*.txt", "in/."}, "A.TXT\nGIT~1\nGIT~1\\CONFIG\nSUB\nSUB\\X.O\nSUB\\OLD\nSUB\\OLD\\D.TXT\n"},
      {{"-x", "/sub", "-x", "/.git", "in/."}, "A.TXT\n"},
      // A path given on the command line is matched too.
      {{"-x", "*.txt", "in/a.txt", "in/sub"}, "SUB\nSUB\\X.O\nSUB\\OLD\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(packedPaths(c.args), c.paths) << c.args[1];

  // With -v, each exclusion is reported on standard output. A folder's path is shown with a
  // trailing slash.
  const RunResult verbose = pack({"-v", "-o", "OUT.EXE", "-x", "*.o", "-x", "old", "in"});
  EXPECT_NE(verbose.out.find("left out in/sub/x.o\n"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("left out in/sub/old/\n"), std::string::npos) << verbose.out;
  // "*" matches in itself, so nothing is left and the run fails with exit code 1.
  const RunResult nothing = pack({"-o", "OUT.EXE", "-x", "*", "in"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err, "sfx86-pack: nothing to pack: the inputs hold no files or folders\n");
}

TEST_F(Selection, PathsComeFromStandardInputToo) {
  // The blank line is skipped. Each path is packed under its last name, so in/sub/old becomes OLD
  // together with its file.
  EXPECT_EQ(packedPaths({"-@"}, "in/a.txt\n\nin/sub/old\n"), "A.TXT\nOLD\nOLD\\D.TXT\n");
  // After those on the command line; the last line needs no line end.
  EXPECT_EQ(packedPaths({"in/sub/x.o", "-@", "-x", "d.txt"}, "in/a.txt\nin/sub/old"), "A.TXT\nX.O\nOLD\n");

  const RunResult missing = runProgram(SFX86_PACK_BINARY, {"-o", "OUT.EXE", "-@"}, dir.path(), "in/none\n");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "sfx86-pack: cannot read in/none: No such file or directory\n");
  // Input holding only a blank line gives no paths at all, which produces the shorter "nothing to
  // pack" message.
  const RunResult empty = runProgram(SFX86_PACK_BINARY, {"-o", "OUT.EXE", "-@"}, dir.path(), "\n");
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err, "sfx86-pack: nothing to pack\n");
}

// Calls the library directly. 1 MiB at 1% is 10485.76 bytes and at 5% is 52428.8, hence the upper
// bounds 10486 and 52429. 0.1% of 1000 bytes is 1 byte, far below the smallest record, so 64 is
// expected.
TEST(RecoveryPercent, GeometryStaysWithinTheRecordsLimits) {
  struct Case {
    uint64_t bytes;
    double percent;
    uint64_t least;  // the record's size at least
    uint64_t most;   // and at most
  } const cases[] = {
      {1 << 20, 1, 10000, 10486},          // 1 MiB at 1%: just below 10,486 bytes
      {1 << 20, 5, 50000, 52429},          // 5%
      {200000, 10, 19000, 20000},          // 10%
      {1000, 0.1, 64, 64},                 // below the smallest record there is: that one
      {uint64_t{1} << 32, 10, 65000, uint64_t{1} << 32},  // far above the largest parity block
  };
  for (const Case& c : cases) {
    const pack::RecoveryGeometry g = pack::recoveryGeometryFor(c.bytes, c.percent);
    // An empty problem string means the chosen geometry passes the same checks as --recovery SxA.
    EXPECT_EQ(pack::recoveryGeometryProblem(g.sectorSize, g.areaCount), "") << c.bytes << " " << c.percent;
    const uint64_t size = pack::recoveryRecordBytes(c.bytes, g);
    EXPECT_GE(size, c.least) << c.bytes << " " << c.percent << ": " << g.sectorSize << "x" << g.areaCount;
    EXPECT_LE(size, c.most) << c.bytes << " " << c.percent << ": " << g.sectorSize << "x" << g.areaCount;
  }
  // Past the limits the parity block is as large as it can be.
  const pack::RecoveryGeometry big = pack::recoveryGeometryFor(uint64_t{1} << 32, 10);
  // The sector size is widened before the multiplication, so the product is computed in 32 bits.
  // The product must reach 65000, against the limit of staying below 65,536.
  EXPECT_GE(uint32_t{big.sectorSize} * big.areaCount, 65000u);
}

TEST_F(PackTool, RecoveryPercentIsSaidWithVerboseAndWorks) {
  // A fixed seed, so the noise file is the same on every run.
  std::mt19937 rng(5);
  Bytes noise(300000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  writeBytes(dir / "in/noise.bin", noise);
  const RunResult r = pack({"-v", "-o", "OUT.EXE", "--recovery", "2%", "in"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const size_t note = r.out.find("recovery record for about 2%: ");
  ASSERT_NE(note, std::string::npos) << r.out;
  unsigned sector = 0, areas = 0;
  // The doubled %% matches the literal percent sign in the verbose note.
  ASSERT_EQ(std::sscanf(r.out.c_str() + note, "recovery record for about 2%%: %u-byte sectors, %u areas", &sector,
                        &areas),
            2);
  // -L must report the same geometry that -v announced.
  EXPECT_NE(pack({"-L", "OUT.EXE"}).out.find("recovery record: " + std::to_string(sector) + "-byte sectors, " +
                                             std::to_string(areas) + " areas"),
            std::string::npos);
  const uint64_t record = uint64_t{sector} * areas;
  // The target is 2% of 300000 = 6000 bytes. The parity block, sector times areas, must be more
  // than half of it: 3000 bytes.
  EXPECT_GT(record, 300000 * 2 / 100 / 2) << "a good part of it is parity";
  EXPECT_EQ(pack({"-t", "OUT.EXE"}).exitCode, 0);

  // The last --recovery counts; a percentage that the record cannot come
  // near is warned about.
  const RunResult last = pack({"-v", "-o", "OUT2.EXE", "--recovery", "2%", "--recovery", "64x4", "in"});
  // The later fixed 64x4 replaces the 2% request, so no percentage note is printed.
  EXPECT_EQ(last.out.find("recovery record for"), std::string::npos);
  EXPECT_NE(pack({"-L", "OUT2.EXE"}).out.find("64-byte sectors, 4 areas"), std::string::npos);
  // 0.01% of a.txt's 6 bytes is far smaller than any record allows. The run still succeeds but
  // prints a warning.
  const RunResult far = pack({"-o", "OUT3.EXE", "--recovery", "0.01%", "in/a.txt"});
  EXPECT_EQ(far.exitCode, 0);
  EXPECT_NE(far.err.find("sfx86-pack: warning: --recovery 0.01%: the record's limits allow no closer size than"),
            std::string::npos)
      << far.err;
}

// --- -L and -t. ---

class ListAndTest : public PackTool {
 protected:
  void SetUp() override {
    PackTool::SetUp();
    writeText(dir / "note.txt", "A note.\n");
    // A fatal failure here stops SetUp, and googletest then skips the test body. So every test
    // below may assume GOOD.EXE exists.
    ASSERT_EQ(pack({"-o", "GOOD.EXE", "--comment", "note.txt", "--recovery", "64x4", "in"}).exitCode, 0);
    good = readBytes(dir / "GOOD.EXE");
  }
  // Writes a changed copy and tests it.
  RunResult testChanged(const Bytes& bytes) {
    writeBytes(dir / "BAD.EXE", bytes);
    return pack({"-t", "BAD.EXE"});
  }
  // The archive begins where the stub's MZ load image ends, as the stub test above checks.
  size_t archiveStart() const { return pack::mzLoadImageSize(good.data()); }

  Bytes good;
};

TEST_F(ListAndTest, AGoodArchiveListsAndTests) {
  const RunResult list = pack({"-L", "GOOD.EXE"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("version 13h, compressed"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("recovery record: 64-byte sectors, 4 areas"), std::string::npos);
  EXPECT_NE(list.out.find("comment 1 (shown first): text comment"), std::string::npos);
  // "5000  " is b.txt's size column in the listing.
  EXPECT_NE(list.out.find("5000  "), std::string::npos);
  EXPECT_NE(list.out.find("IN\\SUB\\B.TXT"), std::string::npos);
  EXPECT_NE(list.out.find("2 files, 2 folders, 5006 bytes"), std::string::npos);

  const RunResult test = pack({"-t", "GOOD.EXE"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_NE(test.out.find("GOOD.EXE: OK\n"), std::string::npos) << test.out;
  EXPECT_EQ(test.err, "");
  // Testing must leave the archive byte for byte as it was.
  EXPECT_EQ(readBytes(dir / "GOOD.EXE"), good);  // -t writes nothing
}

TEST_F(ListAndTest, DamageIsFoundAndNamed) {
  const size_t start = archiveStart();
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;
  };
  std::vector<Case> cases;
  Bytes flipped = good;
  // Archive byte 30 lies in the first 64-byte sector (bytes 0 to 63), so the report must name
  // sector 0, area 0.
  flipped[start + 30] ^= 0x40;
  cases.push_back({"data byte", flipped, "damaged sector 0 (bytes 0 to 63 of the archive, area 0)"});
  Bytes header = good;
  // Changes the second byte of the "YRM>" magic.
  header[start + 1] = 'r';
  cases.push_back({"magic", header, "no archive header behind the program's load image"});
  // The check byte of sector 2 is the record's byte 2: the sector looks
  // damaged and the record's integrity value no longer matches.
  Bytes record = good;
  // The last 16 bytes form the final trailer. Its first 4 bytes give where the recovery record
  // starts, counted from the archive's start.
  const uint32_t recordStart = le32(&record[record.size() - 16]);
  record[start + recordStart + 2] ^= 1;
  cases.push_back({"check byte", record, "the recovery record itself is damaged"});
  Bytes cut = good;
  // Archive offset 6 holds the directory stream's offset. Cutting the file 2 bytes past it leaves
  // that stream truncated.
  cut.resize(start + le32(&good[start + 6]) + 2);  // inside the directory stream
  cases.push_back({"cut", cut, "the directory stream does not unpack"});
  // Each kind of damage must give exit code 1, a specific reason on standard error and "DAMAGED"
  // on standard output.
  for (const Case& c : cases) {
    const RunResult r = testChanged(c.bytes);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.out.find("BAD.EXE: DAMAGED\n"), std::string::npos) << c.what;
  }
  // -L says when there is no archive at all.
  writeBytes(dir / "BAD.EXE", header);
  // With the magic broken there is no archive to list, so -L fails too.
  EXPECT_EQ(pack({"-L", "BAD.EXE"}).exitCode, 1);
}

TEST_F(ListAndTest, DamageInADecodedStreamIsFoundWithoutARecord) {
  ASSERT_EQ(pack({"-o", "PLAIN.EXE", "in"}).exitCode, 0);
  // PLAIN.EXE has no recovery record. Damage can only be found by decoding. It uses the same
  // default stub, so archiveStart() from GOOD.EXE applies to it.
  Bytes plain = readBytes(dir / "PLAIN.EXE");
  // Overwrite the data stream's start: its code tables no longer hold.
  for (size_t i = 0; i < 16; ++i) plain[archiveStart() + 10 + i] = 0xFF;
  const RunResult r = testChanged(plain);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the data stream does not unpack"), std::string::npos) << r.err;
}

TEST_F(ListAndTest, DamagedArchivesAreReportedNeverCrash) {
  // Random damage anywhere: bytes changed, bytes cut off, trailers bent.
  // Some damage cannot be seen (a cut that takes whole trailing blocks, a
  // trailer's reserved byte); most is, and none may crash the reader.
  std::mt19937 rng(17);
  // The listing output of the damaged copies is written to /dev/null. Only the absence of a crash
  // matters.
  FILE* sink = std::fopen("/dev/null", "w");
  int reported = 0;
  for (int round = 0; round < 120; ++round) {
    Bytes bytes = good;
    // The four kinds rotate, so each gets 30 of the 120 rounds.
    const int kind = round % 4;
    if (kind == 0) {
      // Three random bytes are changed anywhere after the stub.
      for (int i = 0; i < 3; ++i) bytes[archiveStart() + rng() % (bytes.size() - archiveStart())] = static_cast<uint8_t>(rng());
    } else if (kind == 1) {
      // Cuts to a random length from 0 up to one byte short, possibly inside the stub itself.
      bytes.resize(rng() % bytes.size());
    } else if (kind == 2) {
      // Changes one of the first 12 of the last trailer's 16 bytes.
      bytes[bytes.size() - 16 + rng() % 12] = static_cast<uint8_t>(rng());  // the last trailer
    } else {
      bytes[archiveStart() + 6 + rng() % 4] = static_cast<uint8_t>(rng());  // the directory offset
    }
    writeBytes(dir / "BAD.EXE", bytes);
    // Both readers run inside this test process, so any crash while reading damaged input would
    // end the whole test run.
    const std::vector<std::string> problems = pack::testArchiveProblems(dir / "BAD.EXE");
    reported += problems.empty() ? 0 : 1;
    pack::listArchive(dir / "BAD.EXE", sink, sink);
  }
  std::fclose(sink);
  // At least 90 of 120 rounds (75%) must be reported, leaving room for damage that cannot be seen.
  EXPECT_GE(reported, 90);
}

}  // namespace
}  // namespace sfx::packtest
