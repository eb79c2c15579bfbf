// The two real programs together, as a user runs them: sfx86-pack packs a
// folder, sfx86 unpacks it in an empty folder and then again over the files
// it made, with keys from a script. Each run is checked whole: the console
// transcript byte for byte, the files, their dates and modes, the exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "pack/PackTestSupport.h"

namespace sfx::packtest {
namespace {

const std::string kBanner = "sfx86 self-extractor for DOS\r\n";
const std::string kClear = "\r" + std::string(79, ' ') + "\r";
const std::string kPrompt = "\r\n File exists, overwrite? (Y/N/A/S)";

// Five files in the order the writer stores them (sorted). B shares its
// leading bytes with A, and C with B, so skipping B must not spoil C.
const std::vector<std::string> kNames = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"};

std::string contentOf(const std::string& name) {
  const std::string shared(300, 'x');
  if (name == "A.TXT") return shared + "tail of A\r\n";
  if (name == "B.TXT") return shared + "tail of A, then B\r\n";
  if (name == "C.TXT") return shared + "tail of A, then B and C\r\n";
  return "plain " + name + "\r\n";
}

// How one file's turn goes in a run.
enum class Turn { kCreated, kAskedYes, kAskedAll, kAskedSkip, kOverwrittenAll, kSkippedAll };

std::string transcript(const std::vector<Turn>& turns) {
  std::string out = kBanner + "Moving." + ".";
  for (size_t i = 0; i < turns.size(); ++i) {
    out += kClear + "Extracting \"" + kNames[i] + "\" .";
    switch (turns[i]) {
      case Turn::kCreated: out += "\r\nMoving."; break;
      case Turn::kAskedYes: out += kPrompt + " Overwrite\r\nMoving."; break;
      case Turn::kAskedAll: out += kPrompt + "\r\nMoving."; break;
      case Turn::kAskedSkip: out += kPrompt + " File skipped\r\n"; break;
      case Turn::kOverwrittenAll: out += " Overwrite\r\nMoving."; break;
      case Turn::kSkippedAll: out += " File skipped\r\n"; break;
    }
  }
  return out + kClear + "\r\nOK.\r\n5 of 5 files.\r\n";
}

bool replaced(Turn t) { return t != Turn::kAskedSkip && t != Turn::kSkippedAll; }

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    makeFolder(work_ / "in");
    for (const std::string& name : kNames) {
      writeText(work_ / ("in/" + name), contentOf(name));
      setModificationTime(work_ / ("in/" + name), kTime);
    }
    chmod((work_ / "in/E.TXT").c_str(), 0444);
    makeFolder(work_ / "out");
  }

  void pack(std::vector<std::string> options) {
    options.insert(options.end(), {"-o", work_ / "PROG.EXE", work_ / "in/."});
    const RunResult r = runPack(options, work_.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  RunResult unpack(const std::string& keys) { return runSfx(work_ / "PROG.EXE", work_ / "out", keys); }

  // Every file holds `expected` (by name), has the packed time and the mode
  // its attributes give.
  void expectFiles(const std::map<std::string, std::string>& expected) {
    for (const auto& [name, content] : expected) {
      SCOPED_TRACE(name);
      const std::string path = work_ / ("out/" + name);
      const Bytes bytes = readBytes(path);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
      struct stat s = {};
      ASSERT_EQ(stat(path.c_str(), &s), 0);
      if (content == contentOf(name)) {
        EXPECT_EQ(s.st_mtime, kTime);
        EXPECT_EQ((s.st_mode & 0222) == 0, name == "E.TXT") << "write bits";
      }
    }
    EXPECT_EQ(folderNames(work_ / "out").size(), expected.size()) << "no temporary file is left";
  }

  static constexpr time_t kTime = 1000000000;  // 2001-09-09, an even second
  ScratchFolder work_;
};

TEST_F(EndToEnd, FirstRunInAnEmptyFolderWithEveryMethod) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--delta"}, {"--stored"}, {"--stored", "--delta"}, {"-l", "9"}}) {
    SCOPED_TRACE(options.empty() ? "default" : options[0] + (options.size() > 1 ? " " + options[1] : ""));
    ASSERT_EQ(std::system(("rm -rf '" + work_ / "out" + "' && mkdir '" + work_ / "out" + "'").c_str()), 0);
    pack(options);
    const RunResult r = unpack("");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, transcript(std::vector<Turn>(5, Turn::kCreated)));
    std::map<std::string, std::string> all;
    for (const std::string& name : kNames) all[name] = contentOf(name);
    expectFiles(all);
  }
}

// The second run meets every file again. E.TXT is read-only, so it is made
// writable first where a case replaces it.
TEST_F(EndToEnd, OverwritePromptAnswers) {
  const struct {
    std::string keys;
    std::vector<Turn> turns;
  } cases[] = {
      {"yNa", {Turn::kAskedYes, Turn::kAskedSkip, Turn::kAskedAll, Turn::kOverwrittenAll, Turn::kOverwrittenAll}},
      {"YnS", {Turn::kAskedYes, Turn::kAskedSkip, Turn::kAskedSkip, Turn::kSkippedAll, Turn::kSkippedAll}},
      {"A", {Turn::kAskedAll, Turn::kOverwrittenAll, Turn::kOverwrittenAll, Turn::kOverwrittenAll,
             Turn::kOverwrittenAll}},
      {"s", {Turn::kAskedSkip, Turn::kSkippedAll, Turn::kSkippedAll, Turn::kSkippedAll, Turn::kSkippedAll}},
      {std::string("\x1by\0yy", 5), {Turn::kAskedSkip, Turn::kAskedYes, Turn::kAskedSkip, Turn::kAskedYes, Turn::kAskedYes}},
  };
  pack({"--delta"});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(c.keys));
    ASSERT_EQ(std::system(("rm -rf '" + work_ / "out" + "' && mkdir '" + work_ / "out" + "'").c_str()), 0);
    for (const std::string& name : kNames) writeText(work_ / ("out/" + name), "user's own " + name);
    const RunResult r = unpack(c.keys);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, transcript(c.turns));
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < kNames.size(); ++i) {
      expected[kNames[i]] = replaced(c.turns[i]) ? contentOf(kNames[i]) : "user's own " + kNames[i];
    }
    expectFiles(expected);
  }
}

}  // namespace
}  // namespace sfx::packtest
