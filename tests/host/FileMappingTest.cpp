// DOS paths, attributes and packed times on the host's file system.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/host/FileMapping.h"

namespace sfx {
namespace {

TEST(PathMapping, BackslashPathsBecomeRelativeSlashPathsAndUnsafeOnesAreRefused) {
  struct Case {
    const char* dos;
    const char* host;  // null: refused
  };
  // Only relative paths of plain names pass. A leading backslash or slash, a drive letter, a "."
  // or ".." part, an empty part from a doubled or trailing backslash, and the empty path are
  // refused. "..." is an ordinary name, and a forward slash is kept as it is.
  const Case cases[] = {
      {"README.TXT", "README.TXT"},
      {"DOCS\\NOTES\\todo.txt", "DOCS/NOTES/todo.txt"},  // case kept
      {"$DIR$KI$.TM~", "$DIR$KI$.TM~"},
      {"A/B", "A/B"},
      {"...", "..."},
      {"", nullptr},
      {"\\ETC\\PASSWD", nullptr},
      {"/etc/passwd", nullptr},
      {"C:\\AUTOEXEC.BAT", nullptr},
      {"C:FILE", nullptr},
      {"..\\OUT.TXT", nullptr},
      {"A\\..\\..\\OUT.TXT", nullptr},
      {"A\\.\\B", nullptr},
      {"A\\\\B", nullptr},
      {"DIR\\", nullptr},
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    char out[64];
    // The own path differs from every case, so it lets none of the absolute ones through.
    bool ok = mapDosPath(c.dos, "/home/u/SETUP.EXE", out, sizeof out);
    if (c.host == nullptr) {
      EXPECT_FALSE(ok) << c.dos;
    } else {
      ASSERT_TRUE(ok) << c.dos;
      EXPECT_STREQ(out, c.host);
    }
  }
}

TEST(PathMapping, OnlyTheOwnPathMayBeAbsolute) {
  char out[64];
  // An absolute path is accepted only when it equals the own path. An empty or null own path lets
  // no absolute path through.
  ASSERT_TRUE(mapDosPath("/proc/self/fd/7", "/proc/self/fd/7", out, sizeof out));
  EXPECT_STREQ(out, "/proc/self/fd/7");
  EXPECT_FALSE(mapDosPath("/proc/self/fd/8", "/proc/self/fd/7", out, sizeof out));
  EXPECT_FALSE(mapDosPath("", "", out, sizeof out));
  EXPECT_FALSE(mapDosPath("/x", nullptr, out, sizeof out));
}

TEST(PathMapping, TooLongForTheBufferIsRefused) {
  char out[8];
  // A buffer of 8 holds six characters and the NUL. One more character is refused, not cut short,
  // and the own path has the same limit.
  EXPECT_TRUE(mapDosPath("A\\BCDE", nullptr, out, sizeof out));  // 6 bytes and NUL
  EXPECT_FALSE(mapDosPath("A\\BCDEF", nullptr, out, sizeof out));
  EXPECT_FALSE(mapDosPath("/long/own/path", "/long/own/path", out, sizeof out));
}

TEST(AttributeModes, ReadOnlyClearsEveryWriteBitOtherwiseOwnerMayWrite) {
  struct Case {
    mode_t before;
    uint8_t attributes;
    mode_t after;
  };
  // Read-only clears every write bit; otherwise the owner may write and the other bits stay. Only
  // permission bits come back, so 0100644 gives 0644. Attribute bits other than 0x01 change
  // nothing.
  const Case cases[] = {
      {0644, 0x20, 0644}, {0644, 0x01, 0444}, {0666, 0x21, 0444}, {0444, 0x00, 0644},
      {0400, 0x20, 0600}, {0755, 0x07, 0555}, {0100644, 0x02, 0644},  // type bits dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modeForAttributes(c.before, c.attributes), c.after)
        << std::oct << c.before << " attr " << int(c.attributes);
  }
  EXPECT_TRUE(dosReadOnly(0444));
  // Only the owner's write bit decides.
  EXPECT_TRUE(dosReadOnly(0466));  // group and others do not count
  EXPECT_FALSE(dosReadOnly(0600));
}

// Runs the time tests in a fixed zone, with summer time, and restores it.
class DosTimes : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) savedTz_ = tz;
    // Central European time, switching on the last Sundays of March and October, gives UTC+1 in
    // winter and UTC+2 in summer. tzset makes the C library read TZ again.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static uint16_t packTime(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }
  static uint16_t packDate(int y, int mo, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d); }

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(DosTimes, PackedLocalTimeToEpochSecondsAndBack) {
  struct Case {
    int y, mo, d, h, m, s;
    time_t epoch;
  };
  // Each epoch is the local time minus the zone's offset. For example, 1980-01-01 01:00 local in
  // winter is 00:00 UTC, which is 315532800.
  const Case cases[] = {
      {1980, 1, 1, 1, 0, 0, 315532800},      // 00:00 UTC, winter (UTC+1)
      {2024, 7, 15, 14, 30, 58, 1721046658},  // summer (UTC+2)
      {2000, 2, 29, 23, 59, 58, 951865198},   // leap day
      {2107, 12, 31, 23, 59, 58, 4354815598},  // the last DOS date
  };
  for (const Case& c : cases) {
    time_t t = 0;
    ASSERT_TRUE(dosTimeToUnix(packTime(c.h, c.m, c.s), packDate(c.y, c.mo, c.d), &t)) << c.y;
    EXPECT_EQ(t, c.epoch) << c.y << "-" << c.mo << "-" << c.d;
    uint16_t time = 0, date = 0;
    // Packing the epoch back must give the same fields, and the seconds here are even, so halving
    // loses nothing.
    unixTimeToDos(t, &time, &date);
    EXPECT_EQ(time, packTime(c.h, c.m, c.s));
    EXPECT_EQ(date, packDate(c.y, c.mo, c.d));
  }
}

TEST_F(DosTimes, ImpossibleFieldsAreRefusedNotRolledOver) {
  struct Case {
    uint16_t time, date;
  };
  // Each field fits its bits but not the calendar or clock, and none may roll over into a valid
  // time.
  const Case cases[] = {
      {0, 0},                                         // month 0, day 0: an unset date
      {packTime(12, 0, 0), packDate(2023, 2, 29)},    // not a leap year
      {packTime(12, 0, 0), packDate(2024, 13, 1)},
      {packTime(12, 0, 0), packDate(2024, 4, 31)},
      {packTime(24, 0, 0), packDate(2024, 4, 1)},
      {packTime(12, 60, 0), packDate(2024, 4, 1)},
      {static_cast<uint16_t>(packTime(12, 0, 0) | 30), packDate(2024, 4, 1)},  // 60 seconds
  };
  for (const Case& c : cases) {
    time_t t = 12345;
    EXPECT_FALSE(dosTimeToUnix(c.time, c.date, &t)) << std::hex << c.time << " " << c.date;
    // On refusal the output is left untouched, so t still holds 12345.
    EXPECT_EQ(t, 12345);
  }
}

TEST_F(DosTimes, OddSecondsAndOutOfRangeYearsClampToDosSteps) {
  uint16_t time = 0, date = 0;
  // The 59 seconds become 58 because DOS keeps seconds in two-second steps. A year before 1980
  // clamps to 1980-01-01 00:00:00.
  unixTimeToDos(1721046659, &time, &date);  // 14:30:59 local
  EXPECT_EQ(time, packTime(14, 30, 58));
  unixTimeToDos(0, &time, &date);  // 1970
  EXPECT_EQ(date, packDate(1980, 1, 1));
  EXPECT_EQ(time, 0);
}

}  // namespace
}  // namespace sfx
