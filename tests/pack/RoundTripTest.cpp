// Round trips through the real binaries: trees of files packed by
// sfx86-pack, run by sfx86 in an empty folder with keys from a file, and
// compared with the originals -- contents, dates and read-only modes -- over
// the option combinations. Also the recovery record repairing a damaged
// file through the program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <random>

#include "pack/InputTree.h"
#include "pack/Log.h"
#include "pack/Stub.h"
#include "tests/pack/PackTestSupport.h"

namespace sfx::packtest {
namespace {

struct TreeFile {
  std::string path;  // relative to the tree's folder
  Bytes data;
  bool readOnly = false;
};

// A tree with the sizes and shapes that matter: empty files, 1 byte, the
// engine's 32 KB flush edges, files sharing leading bytes (one of them
// nothing but the shared part), deep folders, long names, and, last in
// directory order, an empty file.
std::vector<TreeFile> makeTree(uint32_t seed, int extraFiles) {
  std::mt19937 rng(seed);
  const auto random = [&](size_t n) {
    Bytes b(n);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
    return b;
  };
  std::vector<TreeFile> files;
  files.push_back({"empty.txt", {}});
  files.push_back({"one.bin", {0x42}, true});
  for (size_t n : {32767, 32768, 32769}) files.push_back({"edge/size" + std::to_string(n) + ".bin", random(n)});
  const Bytes head = random(40000);
  Bytes share1 = head, share2 = head;
  Bytes tail1 = random(3000), tail2 = random(70000);
  share1.insert(share1.end(), tail1.begin(), tail1.end());
  share2.insert(share2.end(), tail2.begin(), tail2.end());
  files.push_back({"shared/share1.bin", share1});
  files.push_back({"shared/share2.bin", share2});
  files.push_back({"shared/share3.bin", Bytes(share2.begin(), share2.begin() + 20000)});  // all shared
  files.push_back({"shared/share4.bin", Bytes(share2.begin(), share2.begin() + 10)});     // too short to share
  std::string deep = "deep";
  for (int i = 0; i < 8; ++i) deep += "/level" + std::to_string(i);
  files.push_back({deep + "/bottom.txt", random(100)});
  files.push_back({"Long Names/A rather long file name.document", random(500)});
  files.push_back({"Long Names/A rather long file name.other", random(501), true});
  for (int i = 0; i < extraFiles; ++i) {
    files.push_back({"many/f" + std::to_string(i / 50) + "/file" + std::to_string(i) + ".dat",
                     random(rng() % 3 == 0 ? 0 : rng() % 2000)});
  }
  // The same file in two folders: the second shares all of it across the
  // folder record between them.
  const Bytes twin = random(50000);
  files.push_back({"twin1/copy.bin", twin});
  files.push_back({"twin2/copy.bin", twin, true});
  // Shared parts longer than the packer reads at a time (256 KB): one that
  // ends past the first read, and one exactly as long as it.
  const Bytes longHead = random(300000);
  Bytes long1 = longHead, long2 = longHead;
  long1.push_back('x');
  long2.push_back('y');
  files.push_back({"twin3/long1.bin", long1});
  files.push_back({"twin3/long2.bin", long2});
  files.push_back({"twin3/long3.bin", Bytes(longHead.begin(), longHead.begin() + 262144)});
  files.push_back({"zz/last.txt", {}});
  return files;
}

void writeTree(const std::string& root, const std::vector<TreeFile>& files, time_t baseTime) {
  makeFolder(root);
  int n = 0;
  for (const TreeFile& f : files) {
    for (size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1)) {
      makeFolder(root + "/" + f.path.substr(0, slash));
    }
    const std::string path = root + "/" + f.path;
    writeBytes(path, f.data);
    setModificationTime(path, baseTime + 2 * (n++ * 3677));  // even seconds, spread over days
    if (f.readOnly) chmod(path.c_str(), 0444);
  }
}

std::string hostPathOf(const std::string& dosPath) {
  std::string p = dosPath;
  for (char& c : p) c = c == '\\' ? '/' : c;
  return p;
}

class RoundTrip : public testing::Test {
 protected:
  // Packs `tree` with `options`, runs the result, and compares every file.
  // Returns sfx86's console output.
  std::string packRunCompare(const std::vector<TreeFile>& tree, const std::vector<std::string>& options,
                             const std::string& keys = "") {
    writeTree(dir / "in", tree, 1'200'000'000);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "SETUP.EXE", "in"});
    const RunResult packed = runPack(args, dir.path());
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    const RunResult test = runPack({"-t", "SETUP.EXE"}, dir.path());
    EXPECT_EQ(test.exitCode, 0) << test.err;

    makeFolder(dir / "out");
    const RunResult run = runSfx("../SETUP.EXE", dir / "out", keys);
    EXPECT_EQ(run.exitCode, 0);
    const std::string summary =
        "OK.\r\n" + std::to_string(tree.size()) + " of " + std::to_string(tree.size()) + " files.\r\n";
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), summary.size())), summary) << run.out;

    // Where each host file went, as the writer named it.
    pack::Log log;
    const pack::InputTree scanned = pack::scanInputs({dir / "in"}, log);
    std::map<std::string, std::string> dosPathOf;
    for (const pack::InputEntry& e : scanned.entries) dosPathOf[e.hostPath] = e.dosPath;
    for (const TreeFile& f : tree) {
      const std::string source = dir / "in/" + f.path;
      const std::string extracted = dir / "out/" + hostPathOf(dosPathOf[source]);
      SCOPED_TRACE(f.path + " -> " + extracted);
      EXPECT_TRUE(pathExists(extracted));
      EXPECT_EQ(readBytes(extracted), f.data);
      struct stat a, b;
      stat(source.c_str(), &a);
      stat(extracted.c_str(), &b);
      EXPECT_EQ(a.st_mtime, b.st_mtime);
      EXPECT_EQ(a.st_mode & S_IWUSR, b.st_mode & S_IWUSR);
    }
    // Nothing else was left behind: no temporary files of the program.
    EXPECT_FALSE(pathExists(dir / "out/$DIR$KI$.TM~"));
    EXPECT_FALSE(pathExists(dir / "out/$REP$TMP.TM~"));
    EXPECT_EQ(folderNames(dir / "out"), std::vector<std::string>{"IN"});
    return run.out;
  }

  ScratchFolder dir;
};

struct Combination {
  const char* name;
  std::vector<std::string> options;
};

class RoundTripOptions : public RoundTrip, public testing::WithParamInterface<Combination> {};

TEST_P(RoundTripOptions, FilesComeBackWhole) {
  packRunCompare(makeTree(static_cast<uint32_t>(GetParam().options.size() * 7 + 1), 40), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    Options, RoundTripOptions,
    testing::Values(Combination{"Default", {}}, Combination{"Fastest", {"-l", "1"}},
                    Combination{"SmallestWithDelta", {"-l", "9", "--delta"}},
                    Combination{"Stored", {"--stored"}}, Combination{"StoredDelta", {"--stored", "--delta"}},
                    Combination{"Recovery", {"--recovery", "512x16", "-l", "3"}}),
    [](const testing::TestParamInfo<Combination>& info) { return info.param.name; });

TEST_F(RoundTrip, ThreeHundredRecordsAcrossTheDirectoryWindow) {
  // More than the program's 256-record directory window.
  packRunCompare(makeTree(99, 280), {"-l", "2"});
}

TEST_F(RoundTrip, CommentsAreShownInTheOrderGiven) {
  writeText(dir / "first.txt", "FIRST COMMENT\n");
  writeText(dir / "second.ans", "\x1b[31mSECOND\x1b[0m COMMENT\n");
  writeText(dir / "third.txt", "THIRD COMMENT\n");
  writeText(dir / "fourth.cells", "F\x1eO\x1eU\x1eR\x1eT\x1eH\x1e");
  const std::string out =
      packRunCompare(makeTree(5, 3),
                     {"--comment", "first.txt", "--comment-ansi", "second.ans", "--comment", "third.txt",
                      "--comment-cells", "fourth.cells", "--recovery", "256x4"},
                     "    ");
  const size_t first = out.find("FIRST COMMENT"), third = out.find("THIRD COMMENT"), fourth = out.find("FOURTH");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(third, std::string::npos) << out;
  ASSERT_NE(fourth, std::string::npos) << out;
  EXPECT_LT(first, third);
  EXPECT_LT(third, fourth);
  EXPECT_NE(out.find("FIRST COMMENT\r\n"), std::string::npos);  // LF became CR LF
}

TEST_F(RoundTrip, TheRecoveryRecordRepairsADamagedFile) {
  const std::vector<TreeFile> tree = makeTree(11, 5);
  writeTree(dir / "in", tree, 1'300'000'000);
  ASSERT_EQ(runPack({"--recovery", "512x8", "-o", "SETUP.EXE", "in"}, dir.path()).exitCode, 0);
  const Bytes good = readBytes(dir / "SETUP.EXE");
  Bytes damaged = good;
  const size_t start = pack::mzLoadImageSize(good.data());
  damaged[start + 4000] ^= 0x5A;  // a data stream byte
  damaged[start + 600] ^= 0x01;   // another area
  writeBytes(dir / "SETUP.EXE", damaged);
  const RunResult test = runPack({"-t", "SETUP.EXE"}, dir.path());
  EXPECT_EQ(test.exitCode, 1);
  EXPECT_NE(test.out.find("can be rebuilt"), std::string::npos) << test.out;

  makeFolder(dir / "out");
  const RunResult run = runSfx("../SETUP.EXE", dir / "out", "y");
  EXPECT_NE(run.out.find("Bad sector(s) found!  Overwrite?**"), std::string::npos) << run.out;
  EXPECT_EQ(readBytes(dir / "SETUP.EXE"), good);
  EXPECT_EQ(readBytes(dir / "out/IN/SHARED/SHARE2.BIN"), tree[6].data);
  EXPECT_EQ(runPack({"-t", "SETUP.EXE"}, dir.path()).exitCode, 0);
}

TEST_F(RoundTrip, APictureCommentIsShownAndPassedOver) {
  const std::string png = std::string(SFX86_SOURCE_DIR) + "/demo/picture.png";
  for (const char* mode : {"13h", "0Dh", "12h", "101h", "raw"}) {
    SCOPED_TRACE(mode);
    ScratchFolder local;
    makeFolder(local / "out");
    writeText(local / "a.txt", "after the picture\n");
    ASSERT_EQ(runPack({"--picture", png, "--picture-mode", mode, "-o", "P.EXE", "a.txt"}, local.path()).exitCode, 0);
    EXPECT_EQ(runPack({"-t", "P.EXE"}, local.path()).exitCode, 0);
    const RunResult run = runSfx("../P.EXE", local / "out", " ");
    EXPECT_NE(run.out.find("OK.\r\n1 of 1 files.\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(readBytes(local / "out/A.TXT"), bytesOf("after the picture\n"));
  }
}

}  // namespace
}  // namespace sfx::packtest
