// Host names to 8.3 names: cleaning, shortening, collisions within a
// folder, and the same result whatever else is in the folder's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "pack/DosNames.h"

namespace sfx::pack {
namespace {

struct SingleCase {
  const char* host;
  const char* dos;
};

TEST(DosNames, SingleNamesMapAsDosWouldHoldThem) {
  const SingleCase cases[] = {
      {"readme.txt", "README.TXT"},          // fits: upper case only
      {"README.TXT", "README.TXT"},
      {"Makefile", "MAKEFILE"},
      {"a", "A"},
      {"x.c", "X.C"},
      {"longfilename.txt", "LONGFI~1.TXT"},  // base too long
      {"file.html", "FILE~1.HTM"},           // extension too long
      {"archive.tar.gz", "ARCHIV~1.GZ"},     // inner dots go
      {".bashrc", "BASHRC~1"},               // leading dot goes
      {"my file.txt", "MYFILE~1.TXT"},       // spaces go
      {"a+b=c.txt", "A_B_C~1.TXT"},          // characters DOS refuses
      {"M\xC3\xBCller.txt", "MULLER~1.TXT"}, // accents folded
      {"\xE6\x97\xA5.txt", "_~1.TXT"},       // no Latin letter
      {"con.txt", "CON~1.TXT"},              // a device, whatever the extension
      {"LPT1", "LPT1~1"},
      {"name.", "NAME~1"},                   // trailing dot
      {"...", "_~1"},
      {"{a}~$!.#@", "{A}~$!.#@"},            // punctuation DOS accepts stays
  };
  for (const SingleCase& c : cases) {
    EXPECT_EQ(mapFolderNames({c.host}), std::vector<std::string>{c.dos}) << c.host;
  }
}

TEST(DosNames, CollisionsCountUpInSortedOrder) {
  const std::vector<std::string> names = mapFolderNames(
      {"longfilename1.txt", "longfilename2.txt", "longfilename3.txt", "LONGFI~1.TXT", "Readme.txt", "README.TXT"});
  // Names that fit are placed first, so the literal LONGFI~1.TXT keeps its
  // name and the generated ones step around it; of two names that differ
  // only in case, the first keeps the name.
  EXPECT_EQ(names, (std::vector<std::string>{"LONGFI~2.TXT", "LONGFI~3.TXT", "LONGFI~4.TXT", "LONGFI~1.TXT",
                                             "README.TXT", "README~1.TXT"}));
}

TEST(DosNames, TheSuffixShortensTheBaseWhenItGrows) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 12; ++i) hosts.push_back("verylongname" + std::to_string(100 + i) + ".dat");
  const std::vector<std::string> names = mapFolderNames(hosts);
  EXPECT_EQ(names[0], "VERYLO~1.DAT");
  EXPECT_EQ(names[8], "VERYLO~9.DAT");
  EXPECT_EQ(names[9], "VERYL~10.DAT");
  EXPECT_EQ(names[11], "VERYL~12.DAT");
}

TEST(DosNames, AFolderOfSimilarLongNamesCountsUpWithoutGaps) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 20000; ++i) hosts.push_back("photograph_" + std::to_string(100000 + i) + ".jpeg");
  const std::vector<std::string> names = mapFolderNames(hosts);
  EXPECT_EQ(names[0], "PHOTOG~1.JPE");
  EXPECT_EQ(names[99], "PHOT~100.JPE");
  EXPECT_EQ(names[19999], "PH~20000.JPE");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(DosNames, EveryNameIsDistinctAndFitsTheRecord) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 300; ++i) hosts.push_back("same name " + std::to_string(i % 7) + (i % 2 ? ".txt" : ""));
  hosts.push_back("SAME");
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  const std::vector<std::string> names = mapFolderNames(hosts);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const std::string& n : names) {
    const size_t dot = n.find('.');
    EXPECT_LE(n.size(), 12u) << n;
    EXPECT_LE(dot == std::string::npos ? n.size() : dot, 8u) << n;
  }
  EXPECT_EQ(mapFolderNames(hosts), names);  // deterministic
}

TEST(DosNames, ReservedNamesAreAvoided) {
  // At the top level the program's own temporary files must not be hit.
  const std::vector<std::string> names =
      mapFolderNames({"$dir$ki$.tm~", "$REP$TMP.TM~", "other"}, programTempNames());
  EXPECT_EQ(names, (std::vector<std::string>{"$DIR$K~1.TM~", "$REP$T~1.TM~", "OTHER"}));
}

}  // namespace
}  // namespace sfx::pack
