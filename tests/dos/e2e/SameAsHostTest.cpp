// The DOS program against the host runner: each archive, with every feature
// the writer has, runs once under sfx86 and once in DOSBox (dosbox-run),
// each in a folder of its own with the same files and keys, and the two runs
// must come out the same: console bytes, exit code, every file and folder
// (bytes, dates, read-only bits), the program file after a repair, and the
// screenshots byte for byte. Then what only DOS can show: too little memory
// for the WorkSegment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pack/PackTestSupport.h"
#include "pack/Stub.h"

namespace sfx::packtest {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(SFX86_SOURCE_DIR) + "/demo";

// What a folder holds after a run: per relative path, its kind, bytes,
// permission bits and, for files dated by the archive (before the test
// began), the modification time.
struct Entry {
  bool folder = false;
  std::string bytes;
  unsigned mode = 0;
  time_t mtime = 0;
  bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> snapshot(const std::string& root, time_t testStart) {
  std::map<std::string, Entry> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    Entry entry;
    struct stat status = {};
    stat(e.path().c_str(), &status);
    entry.folder = e.is_directory();
    entry.mode = status.st_mode & 07777;
    if (!entry.folder) {
      const Bytes bytes = readBytes(e.path());
      entry.bytes.assign(bytes.begin(), bytes.end());
      if (status.st_mtime < testStart) entry.mtime = status.st_mtime;
    }
    entries[fs::relative(e.path(), root).string()] = entry;
  }
  return entries;
}

struct Case {
  std::string what;
  std::vector<std::string> packOptions;  // before -o; the files come from demo/files
  std::string keys;
  bool existingFiles = false;  // the working folder already holds the demo files
  bool damage = false;         // two bytes of the archive changed (with a recovery record)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class SameAsHost : public testing::TestWithParam<Case> {
 protected:
  // Lays out `side`/ with the program and an empty (or filled) working
  // folder, runs `runner` there and returns what it printed.
  RunResult run(const std::string& side, const std::string& runner, const Bytes& program) {
    const std::string root = scratch_ / side;
    makeFolder(root);
    makeFolder(root + "/out");
    writeBytes(root + "/SETUP.EXE", program);
    if (GetParam().existingFiles) {
      EXPECT_EQ(std::system(("cp -r '" + kDemo + "/files/.' '" + root + "/out/' && cd '" + root +
                             "/out' && for f in $(find . -type f); do echo old > $f; done && chmod 444 README.TXT && " +
                             "touch -d 2000-01-01 $(find . -type f)")
                                .c_str()),
                0);
    }
    return runProgram(runner, {"--screenshots", "../shots", "../SETUP.EXE"}, root + "/out", GetParam().keys);
  }

  ScratchFolder scratch_;
};

TEST_P(SameAsHost, EverythingComesOutTheSame) {
  const Case& c = GetParam();
  const time_t start = time(nullptr) - 2;
  std::vector<std::string> options = c.packOptions;
  options.insert(options.end(), {"-o", scratch_ / "SETUP.EXE", kDemo + "/files/."});
  const RunResult pack = runPack(options, scratch_.path());
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  Bytes program = readBytes(scratch_ / "SETUP.EXE");
  if (c.damage) {
    const size_t archive = pack::mzLoadImageSize(program.data());
    program[archive + 300] ^= 0x5A;
    program[archive + 1500] ^= 0x01;
  }

  const RunResult host = run("host", SFX86_BINARY, program);
  const RunResult dos = run("dos", SFX86_DOS_RUN, program);
  EXPECT_EQ(dos.out, host.out);
  EXPECT_EQ(dos.exitCode, host.exitCode) << dos.err;
  const std::map<std::string, Entry> hostFiles = snapshot(scratch_ / "host", start);
  const std::map<std::string, Entry> dosFiles = snapshot(scratch_ / "dos", start);
  for (const auto& [path, entry] : hostFiles) {
    SCOPED_TRACE(path);
    const auto found = dosFiles.find(path);
    ASSERT_NE(found, dosFiles.end()) << "missing on DOS";
    EXPECT_EQ(found->second.folder, entry.folder);
    EXPECT_TRUE(found->second.bytes == entry.bytes) << "bytes";
    EXPECT_EQ(found->second.mode, entry.mode);
    EXPECT_EQ(found->second.mtime, entry.mtime);
  }
  for (const auto& [path, entry] : dosFiles) EXPECT_TRUE(hostFiles.count(path)) << "only on DOS: " << path;
}

const std::string kPicture = kDemo + "/picture.png";

INSTANTIATE_TEST_SUITE_P(
    Archives, SameAsHost,
    testing::Values(Case{"Default", {}, ""}, Case{"Delta", {"--delta"}, ""}, Case{"Stored", {"--stored"}, ""},
                    Case{"StoredDelta", {"--stored", "--delta"}, ""}, Case{"Smallest", {"-l", "9"}, ""},
                    Case{"Comments", {"--comment", kDemo + "/files/README.TXT", "--comment-ansi", kDemo + "/comment.ans"}, "  "},
                    Case{"EscAtAComment", {"--comment-ansi", kDemo + "/comment.ans"}, "\x1b"},
                    Case{"Picture13h", {"--picture", kPicture, "--picture-mode", "13h"}, " "},
                    Case{"Picture0Dh", {"--picture", kPicture, "--picture-mode", "0Dh"}, " "},
                    Case{"Picture12h", {"--picture", kPicture, "--picture-mode", "12h"}, " "},
                    Case{"PictureVesa101h", {"--picture", kPicture, "--picture-mode", "101h"}, " "},
                    Case{"RepairedOnYes", {"--recovery", "512x8"}, "y", false, true},
                    Case{"NotRepairedOnN", {"--recovery", "512x8"}, "n", false, true},
                    Case{"ExistingYesNoThenEnter", {}, "yn", true}, Case{"ExistingAll", {}, "a", true},
                    Case{"ExistingSkipAll", {}, "S", true},
                    Case{"ExistingEscAndOtherKeys", {}, std::string("\x1b\0yY", 4), true}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.what; });

// The program loads in 64 or 96 KB, but its block and the WorkSegment do
// not fit; with 200 KB the run is the host runner's.
TEST(DosOnly, TooLittleMemoryForTheWorkSegmentEndsWithEight) {
  ScratchFolder scratch;
  makeFolder(scratch / "host");
  makeFolder(scratch / "out");
  ASSERT_EQ(runPack({"-o", scratch / "SETUP.EXE", kDemo + "/files/."}, scratch.path()).exitCode, 0);
  const RunResult host = runProgram(SFX86_BINARY, {"../SETUP.EXE"}, scratch / "host");
  const std::string banner = host.out.substr(0, host.out.find("\r\n") + 2);
  for (const char* kb : {"64", "96"}) {
    SCOPED_TRACE(kb);
    const RunResult dos = runProgram(SFX86_DOS_RUN, {"--low-memory", kb, "../SETUP.EXE"}, scratch / "out");
    EXPECT_EQ(dos.out, banner + "Not enough memory!\x07");
    EXPECT_EQ(dos.exitCode, 8);
    EXPECT_TRUE(folderNames(scratch / "out").empty());
  }
  const RunResult enough = runProgram(SFX86_DOS_RUN, {"--low-memory", "200", "../SETUP.EXE"}, scratch / "out");
  EXPECT_EQ(enough.out, host.out);
  EXPECT_EQ(enough.exitCode, 0);
}

}  // namespace
}  // namespace sfx::packtest
