// Scanning the inputs: directory order, attributes, DOS dates and times
// (clamped outside 1980 to 2107), and what a path on the command line
// stands for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "pack/InputTree.h"
#include "tests/pack/PackTestSupport.h"

namespace sfx::pack {
namespace {

using packtest::ScratchFolder;

// Runs with local time = UTC, whatever the machine's zone.
class InUtc : public testing::Test {
 protected:
  // Saves TZ and whether it was set at all, so TearDown can tell an empty value from an absent
  // one; tzset makes the C library reread the zone before the test converts any time.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Puts TZ back, or removes it if it was never set, and calls tzset again so that later tests see
  // the machine's own zone.
  void TearDown() override {
    if (hadTz_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadTz_ = false;
};

// timegm reads the fields as UTC whatever TZ says, so expected values never depend on the fixture;
// tm_year counts from 1900 and tm_mon from 0.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Years since 1980 go in bits 9 to 15, the month in 5 to 8 and the day in 0 to 4; for example,
// 2000-02-29 gives 20<<9 | 2<<5 | 29 = 10333.
uint16_t dosDate(int year, int month, int day) { return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day); }
// Seconds are stored in two-second steps, so 57 becomes 28 and reads back as 56; the hour goes in
// bits 11 to 15 and the minute in 5 to 10.
uint16_t dosTime(int hour, int minute, int second) { return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2); }

TEST_F(InUtc, DosDatesAndTimes) {
  struct Case {
    time_t t;
    uint16_t date, time;
    bool clamped;
  } const cases[] = {
      {utc(1980, 1, 1, 0, 0, 0), dosDate(1980, 1, 1), dosTime(0, 0, 0), false},
      {utc(2000, 2, 29, 12, 34, 57), dosDate(2000, 2, 29), dosTime(12, 34, 56), false},  // seconds halved
      {utc(2107, 12, 31, 23, 59, 59), dosDate(2107, 12, 31), dosTime(23, 59, 58), false},
      {utc(1979, 12, 31, 23, 59, 59), dosDate(1980, 1, 1), dosTime(0, 0, 0), true},
      {0, dosDate(1980, 1, 1), dosTime(0, 0, 0), true},
      {utc(2108, 1, 1, 0, 0, 0), dosDate(2107, 12, 31), dosTime(23, 59, 58), true},
  };
  // Times before 1980, the epoch 0 among them, expect the earliest stamp, and times after 2107 the
  // latest; in both cases clamped is set.
  for (const Case& c : cases) {
    const DosStamp s = dosStampOf(c.t);
    EXPECT_EQ(s.date, c.date) << c.t;
    EXPECT_EQ(s.time, c.time) << c.t;
    EXPECT_EQ(s.clamped, c.clamped) << c.t;
  }
}

TEST_F(InUtc, ScanOrderNamesAttributesAndWarnings) {
  ScratchFolder dir;
  packtest::makeFolder(dir / "top");
  packtest::makeFolder(dir / "top/b-folder");
  packtest::makeFolder(dir / "top/a-folder");
  packtest::writeText(dir / "top/z.txt", "z");
  packtest::writeText(dir / "top/b-folder/in.txt", "in");
  packtest::writeText(dir / "top/readonly.txt", "r");
  // Mode 0444 makes the file read-only, which the scan must turn into attribute 0x01 with no
  // archive bit.
  chmod((dir / "top/readonly.txt").c_str(), 0444);
  // 1975 lies before the DOS range, so z.txt is stamped 1980-01-01 and the scan logs a clamping
  // warning.
  packtest::setModificationTime(dir / "top/z.txt", utc(1975, 6, 1, 0, 0, 0));
  packtest::writeText(dir / "single.dat", "s");

  Log log;
  // top is given twice to check that it is packed once and that a warning is logged.
  const InputTree tree = scanInputs({dir / "single.dat", dir / "top", dir / "top"}, log);
  std::vector<std::string> paths;
  for (const InputEntry& e : tree.entries) paths.push_back(e.dosPath + (e.directory ? "\\" : ""));
  // Top level: files, then folders; in each folder files first, then its
  // subfolders in name order, each with its subtree.
  EXPECT_EQ(paths, (std::vector<std::string>{"SINGLE.DAT", "TOP\\", "TOP\\READONLY.TXT", "TOP\\Z.TXT",
                                             "TOP\\A-FOLDER\\", "TOP\\B-FOLDER\\", "TOP\\B-FOLDER\\IN.TXT"}));
  EXPECT_EQ(tree.entries[1].attributes, 0x10);
  EXPECT_EQ(tree.entries[2].attributes, 0x01);  // read-only, without the archive bit
  EXPECT_EQ(tree.entries[3].attributes, 0x20);
  EXPECT_EQ(tree.entries[3].dosDate, dosDate(1980, 1, 1));
  // parent is an index into entries: IN.TXT at index 6 points to TOP\B-FOLDER at index 5.
  EXPECT_EQ(tree.entries[6].parent, 5);
  EXPECT_EQ(log.warnings, (std::vector<std::string>{dir / "top is given twice; packed once",
                                                    dir / "top/z.txt: modification time outside 1980 to 2107; clamped"}));
}

TEST_F(InUtc, AFolderGivenAsDotPutsItsContentsAtTheTop) {
  ScratchFolder dir;
  packtest::makeFolder(dir / "f");
  packtest::writeText(dir / "f/one.txt", "1");
  packtest::makeFolder(dir / "f/sub");
  Log log;
  // "f/." and "f/sub/.." both name folder f, and either way its contents land at the top level
  // with no entry for F itself.
  for (const std::string& arg : {dir / "f/.", dir / "f/sub/.."}) {
    const InputTree tree = scanInputs({arg}, log);
    ASSERT_EQ(tree.entries.size(), 2u) << arg;
    EXPECT_EQ(tree.entries[0].dosPath, "ONE.TXT");
    EXPECT_EQ(tree.entries[1].dosPath, "SUB");
  }
  // With only a trailing slash, the folder keeps its name and becomes the first entry.
  const InputTree named = scanInputs({dir / "f/"}, log);  // a trailing slash keeps the name
  EXPECT_EQ(named.entries[0].dosPath, "F");
}

}  // namespace
}  // namespace sfx::pack
