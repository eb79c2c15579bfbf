// The sfx86-pack tool from the outside: refused inputs and their messages,
// OUT left alone when packing fails, links, and -L / -t on good and damaged
// archives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "pack/ArchiveReader.h"
#include "pack/Stub.h"
#include "tests/pack/PackTestSupport.h"

namespace sfx::packtest {
namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

class PackTool : public testing::Test {
 protected:
  void SetUp() override {
    makeFolder(dir / "in");
    makeFolder(dir / "in/sub");
    writeText(dir / "in/a.txt", "alpha\n");
    writeText(dir / "in/sub/b.txt", std::string(5000, 'b'));
  }
  RunResult pack(const std::vector<std::string>& args) { return runPack(args, dir.path()); }

  ScratchFolder dir;
};

TEST_F(PackTool, RefusedInputsLeaveOutAlone) {
  writeText(dir / "OUT.EXE", "old contents");
  makeFolder(dir / "afolder");
  makeFolder(dir / "empty");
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
  };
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
  const std::vector<std::vector<std::string>> cases = {
      {"in"}, {"-o", "X.EXE"}, {"-o", "X.EXE", "-l", "0", "in"}, {"-o", "X.EXE", "-l", "10", "in"},
      {"-o", "X.EXE", "--bogus", "in"}, {"-o", "X.EXE", "--recovery", "512", "in"},
      {"-o", "X.EXE", "--picture-mode", "14h", "in"}, {"-L", "X.EXE", "-t", "X.EXE"}, {"-L", "X.EXE", "in"},
      {"-o"}};
  for (const auto& args : cases) {
    const RunResult r = pack(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_NE(r.err.find("--help"), std::string::npos);
  }
  EXPECT_FALSE(pathExists(dir / "X.EXE"));
  EXPECT_EQ(pack({"--help"}).exitCode, 0);
}

TEST_F(PackTool, OutputInsideAnInputFolderIsRefusedOnceItExists) {
  ASSERT_EQ(pack({"-o", "in/SETUP.EXE", "in"}).exitCode, 0);  // not there yet while scanning
  const RunResult again = pack({"-o", "in/SETUP.EXE", "in"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "sfx86-pack: the output in/SETUP.EXE is one of the inputs (in/SETUP.EXE)\n");
}

TEST_F(PackTool, LinksAreFollowedOnlyOnTheCommandLine) {
  symlink("../in/a.txt", (dir / "in/sub/link.txt").c_str());
  symlink("..", (dir / "in/sub/up").c_str());  // would loop if followed
  symlink("in/a.txt", (dir / "top.txt").c_str());
  const RunResult r = pack({"-v", "-o", "OUT.EXE", "in", "top.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning: skipped symbolic link in/sub/link.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: skipped symbolic link in/sub/up"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("top.txt -> TOP.TXT\n"), std::string::npos) << r.out;
  const RunResult list = pack({"-L", "OUT.EXE"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out.find("LINK"), std::string::npos);
  EXPECT_NE(list.out.find("TOP.TXT"), std::string::npos);
}

TEST_F(PackTool, VerboseShowsEachMapping) {
  writeText(dir / "in/sub/Long File Name.text", "x");
  const RunResult r = pack({"-v", "-o", "OUT.EXE", "in"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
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
  EXPECT_EQ(pack::mzLoadImageSize(out.data()), stub.size());
  EXPECT_EQ(std::string(out.begin() + static_cast<long>(stub.size()), out.begin() + static_cast<long>(stub.size()) + 4),
            "YRM>");
  // A stub given with --stub is used as it stands.
  Bytes custom = stub;
  custom.resize(700, 0x90);
  custom[2] = 700 % 512;
  custom[4] = 2;
  writeBytes(dir / "STUB.EXE", custom);
  ASSERT_EQ(pack({"-o", "OUT2.EXE", "--stub", "STUB.EXE", "in"}).exitCode, 0);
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

// --- -L and -t. ---

class ListAndTest : public PackTool {
 protected:
  void SetUp() override {
    PackTool::SetUp();
    writeText(dir / "note.txt", "A note.\n");
    ASSERT_EQ(pack({"-o", "GOOD.EXE", "--comment", "note.txt", "--recovery", "64x4", "in"}).exitCode, 0);
    good = readBytes(dir / "GOOD.EXE");
  }
  // Writes a changed copy and tests it.
  RunResult testChanged(const Bytes& bytes) {
    writeBytes(dir / "BAD.EXE", bytes);
    return pack({"-t", "BAD.EXE"});
  }
  size_t archiveStart() const { return pack::mzLoadImageSize(good.data()); }

  Bytes good;
};

TEST_F(ListAndTest, AGoodArchiveListsAndTests) {
  const RunResult list = pack({"-L", "GOOD.EXE"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("version 13h, compressed"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("recovery record: 64-byte sectors, 4 areas"), std::string::npos);
  EXPECT_NE(list.out.find("comment 1 (shown first): text comment"), std::string::npos);
  EXPECT_NE(list.out.find("5000  "), std::string::npos);
  EXPECT_NE(list.out.find("IN\\SUB\\B.TXT"), std::string::npos);
  EXPECT_NE(list.out.find("2 files, 2 folders, 5006 bytes"), std::string::npos);

  const RunResult test = pack({"-t", "GOOD.EXE"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_NE(test.out.find("GOOD.EXE: OK\n"), std::string::npos) << test.out;
  EXPECT_EQ(test.err, "");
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
  flipped[start + 30] ^= 0x40;
  cases.push_back({"data byte", flipped, "damaged sector 0 (bytes 0 to 63 of the archive, area 0)"});
  Bytes header = good;
  header[start + 1] = 'r';
  cases.push_back({"magic", header, "no archive header behind the program's load image"});
  // The check byte of sector 2 is the record's byte 2: the sector looks
  // damaged and the record's integrity value no longer matches.
  Bytes record = good;
  const uint32_t recordStart = le32(&record[record.size() - 16]);
  record[start + recordStart + 2] ^= 1;
  cases.push_back({"check byte", record, "the recovery record itself is damaged"});
  Bytes cut = good;
  cut.resize(start + le32(&good[start + 6]) + 2);  // inside the directory stream
  cases.push_back({"cut", cut, "the directory stream does not unpack"});
  for (const Case& c : cases) {
    const RunResult r = testChanged(c.bytes);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.out.find("BAD.EXE: DAMAGED\n"), std::string::npos) << c.what;
  }
  // -L says when there is no archive at all.
  writeBytes(dir / "BAD.EXE", header);
  EXPECT_EQ(pack({"-L", "BAD.EXE"}).exitCode, 1);
}

TEST_F(ListAndTest, DamageInADecodedStreamIsFoundWithoutARecord) {
  ASSERT_EQ(pack({"-o", "PLAIN.EXE", "in"}).exitCode, 0);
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
  FILE* sink = std::fopen("/dev/null", "w");
  int reported = 0;
  for (int round = 0; round < 120; ++round) {
    Bytes bytes = good;
    const int kind = round % 4;
    if (kind == 0) {
      for (int i = 0; i < 3; ++i) bytes[archiveStart() + rng() % (bytes.size() - archiveStart())] = static_cast<uint8_t>(rng());
    } else if (kind == 1) {
      bytes.resize(rng() % bytes.size());
    } else if (kind == 2) {
      bytes[bytes.size() - 16 + rng() % 12] = static_cast<uint8_t>(rng());  // the last trailer
    } else {
      bytes[archiveStart() + 6 + rng() % 4] = static_cast<uint8_t>(rng());  // the directory offset
    }
    writeBytes(dir / "BAD.EXE", bytes);
    const std::vector<std::string> problems = pack::testArchiveProblems(dir / "BAD.EXE");
    reported += problems.empty() ? 0 : 1;
    pack::listArchive(dir / "BAD.EXE", sink, sink);
  }
  std::fclose(sink);
  EXPECT_GE(reported, 90);
}

}  // namespace
}  // namespace sfx::packtest
