// Paths an archive can name: components that leave the working directory,
// drive prefixes, separators of other systems, a PathPool that overflows and
// output paths longer than their buffer. A file with such a path is passed
// over on its own "Extracting" line; everything else is extracted.
#include <gtest/gtest.h>

#include <functional>

#include "hostile/HostileFixture.h"

namespace sfx::hostile {
namespace {

using test::ArchiveBuilder;
using test::bytesOf;

const Bytes kEvil = bytesOf("must not be written\r\n");
const Bytes kFine = bytesOf("written as usual\r\n");

struct UnsafeCase {
  const char* what;
  std::function<void(ArchiveBuilder&)> add;  // the records that name the path
  std::string shown;                          // the path on its "Extracting" line
};

const std::vector<UnsafeCase>& unsafeCases() {
  static const std::vector<UnsafeCase> cases = {
      {"a file named ..", [](ArchiveBuilder& a) { a.addFile("..", kEvil); }, ".."},
      {"a file named .", [](ArchiveBuilder& a) { a.addFile(".", kEvil); }, "."},
      {"a folder named ..",
       [](ArchiveBuilder& a) { a.addFile("EVIL.TXT", kEvil, a.addDirectory("..")); }, "..\\EVIL.TXT"},
      {"a folder named .",
       [](ArchiveBuilder& a) { a.addFile("EVIL.TXT", kEvil, a.addDirectory(".")); }, ".\\EVIL.TXT"},
      {".. inside a folder",
       [](ArchiveBuilder& a) { a.addFile("EVIL.TXT", kEvil, a.addDirectory("..", a.addDirectory("SAFE"))); },
       "SAFE\\..\\EVIL.TXT"},
      {".. inside a name", [](ArchiveBuilder& a) { a.addFile("..\\EVIL.TXT", kEvil); }, "..\\EVIL.TXT"},
      {"a folder with an empty name",
       [](ArchiveBuilder& a) { a.addFile("EVIL.TXT", kEvil, a.addDirectory("")); }, "\\EVIL.TXT"},
      {"an empty name", [](ArchiveBuilder& a) { a.addFile("", kEvil); }, ""},
      {"a leading backslash", [](ArchiveBuilder& a) { a.addFile("\\EVIL.TXT", kEvil); }, "\\EVIL.TXT"},
      {"a doubled backslash", [](ArchiveBuilder& a) { a.addFile("A\\\\EVIL.TXT", kEvil); }, "A\\\\EVIL.TXT"},
      {"a trailing backslash", [](ArchiveBuilder& a) { a.addFile("EVIL\\", kEvil); }, "EVIL\\"},
      {"a drive prefix", [](ArchiveBuilder& a) { a.addFile("C:EVIL.TXT", kEvil); }, "C:EVIL.TXT"},
      {"a drive root", [](ArchiveBuilder& a) { a.addFile("C:\\EVIL.TXT", kEvil); }, "C:\\EVIL.TXT"},
      {"a folder named C:",
       [](ArchiveBuilder& a) { a.addFile("EVIL.TXT", kEvil, a.addDirectory("C:")); }, "C:\\EVIL.TXT"},
      {"a slash inside a name", [](ArchiveBuilder& a) { a.addFile("SAFE/EVIL.TX", kEvil); }, "SAFE/EVIL.TX"},
      {"../ inside a name", [](ArchiveBuilder& a) { a.addFile("../EVIL.TXT", kEvil); }, "../EVIL.TXT"},
  };
  return cases;
}

// Each unsafe path, followed by a file that is fine: the unsafe one gets
// "Cannot create file" and no folder or file of its path appears anywhere;
// the fine one is written and the run ends with "OK.".
TEST(HostilePaths, UnsafePathsAreNeverCreated) {
  for (const UnsafeCase& c : unsafeCases()) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder archive;
    c.add(archive);
    archive.addFile("FINE.TXT", kFine);
    HostileRun run(archive.build());
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(contains(run.console(), "Extracting \"" + c.shown + "\" .  Cannot create file\r\n"))
        << printable(run.console());
    EXPECT_TRUE(contains(run.console(), "Extracting \"FINE.TXT\" .\r\nMoving."));
    EXPECT_TRUE(endsWith(run.console(), okSummary(2))) << printable(run.console());
    EXPECT_EQ(run.platform().fileData("FINE.TXT"), kFine);
    for (const std::string& path : run.created()) {
      EXPECT_TRUE(path == "FINE.TXT" || path == "SAFE") << "created: " << printable(path);
      EXPECT_TRUE(staysInside(path)) << printable(path);
    }
  }
}

// Files named like the run's own temporary files, in either case: the dir
// temp file is still being read and the prefix store still feeds the next
// file, so neither may be replaced, even with A given to every prompt; the
// file that shares its first bytes with one of them still gets them right.
TEST(HostilePaths, NamesOfTheRunsOwnTemporaryFiles) {
  for (const char* store : {"$REP$TMP.TM~", "$rep$tmp.tm~"}) {
    SCOPED_TRACE(store);
    ArchiveBuilder archive;
    archive.addFile("X.TXT", Bytes(100, 'x'));
    archive.addFile(store, Bytes(50, 'r'));
    Bytes shares(100, 'r');  // its first 20 bytes come from the store
    shares[30] = 'q';
    archive.addFile("Y.TXT", shares, kTopLevel, 20);
    archive.addFile("$Dir$Ki$.TM~", Bytes(40, 'd'));
    archive.addFile("Z.TXT", Bytes(10, 'z'));
    HostileRun run(archive.build(), "AAAA");
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(contains(run.console(), std::string("Extracting \"") + store + "\" .  Cannot create file\r\n"));
    EXPECT_TRUE(contains(run.console(), "Extracting \"$Dir$Ki$.TM~\" .  Cannot create file\r\n"));
    EXPECT_TRUE(endsWith(run.console(), okSummary(5))) << printable(run.console());
    EXPECT_EQ(run.platform().fileData("Y.TXT"), shares);
    EXPECT_EQ(run.created(), (std::vector<std::string>{"X.TXT", "Y.TXT", "Z.TXT"}));
  }
}

// 700 folders of 12-character names need 9,100 bytes of PathPool, more
// than its 8,192. The folders whose paths fit are made; a folder that does
// not fit is not made, since nothing could be placed in it, and a file that
// names it as its parent is passed over -- it must not land at the top
// level instead.
TEST(HostilePaths, PathPoolOverflow) {
  ArchiveBuilder archive;
  std::vector<uint16_t> offsets;
  for (int i = 0; i < 700; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "D%07d.DIR", i);
    offsets.push_back(archive.addDirectory(name));
  }
  archive.addFile("EARLY.TXT", kFine, offsets[0]);
  archive.addFile("LATE.TXT", kEvil, offsets[650]);  // at 8,450: beyond the pool
  archive.addFile("TOP.TXT", kFine);
  HostileRun run(archive.build());

  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(run.platform().fileData("D0000000.DIR\\EARLY.TXT"), kFine);
  EXPECT_EQ(run.platform().fileData("TOP.TXT"), kFine);
  EXPECT_TRUE(contains(run.console(), "LATE.TXT\" .  Cannot create file\r\n")) << printable(run.console());
  EXPECT_TRUE(endsWith(run.console(), okSummary(3)));
  int folders = 0;
  for (const std::string& path : run.created()) {
    EXPECT_TRUE(staysInside(path)) << path;
    EXPECT_EQ(path.find("LATE.TXT"), std::string::npos) << path;
    if (run.platform().node(path)->directory) ++folders;
  }
  // Entries of 13 bytes at 0, 13, ...: the last that fits begins at 8,177.
  EXPECT_EQ(folders, 630);
  EXPECT_TRUE(run.platform().exists("D0000629.DIR"));
  EXPECT_FALSE(run.platform().exists("D0000630.DIR"));
}

// Output paths of 195 characters fit the 196-byte buffer with their zero
// byte; 196 characters and a path of 300 do not, and those files are passed
// over, whatever the folders above them.
TEST(HostilePaths, OutputPathLongerThanItsBuffer) {
  ArchiveBuilder archive;
  uint16_t parent = kTopLevel;
  std::string path;
  auto descend = [&](const std::string& name) {
    parent = archive.addDirectory(name, parent);
    path += (path.empty() ? "" : "\\") + name;
  };
  for (int i = 0; i < 14; ++i) descend("ABCDEFGH.IJK");
  descend("AB");
  ASSERT_EQ(path.size(), 184u);
  const uint16_t at184 = parent;
  while (path.size() < 300 - 9) descend("ABCDEFGH.IJK");
  const std::string deepPath = path + "\\DEEP.TXT";
  ASSERT_GE(deepPath.size(), 300u);

  const std::string fits = path.substr(0, 184) + "\\ABCDEFGHIJ";   // 195 characters
  const std::string tooLong = path.substr(0, 184) + "\\ABCDEFGHIJK";  // 196
  archive.addFile("ABCDEFGHIJ", kFine, at184);
  archive.addFile("ABCDEFGHIJK", kEvil, at184);
  archive.addFile("DEEP.TXT", kEvil, parent);
  HostileRun run(archive.build());

  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(run.platform().fileData(fits), kFine);
  EXPECT_FALSE(run.platform().exists(tooLong));
  EXPECT_FALSE(run.platform().exists(deepPath));
  size_t cannot = 0;
  for (size_t at = 0; (at = run.console().find("  Cannot create file\r\n", at)) != std::string::npos; ++at) ++cannot;
  EXPECT_EQ(cannot, 2u) << printable(run.console());
  EXPECT_TRUE(endsWith(run.console(), okSummary(3)));
  for (const std::string& p : run.created()) {
    EXPECT_TRUE(staysInside(p)) << p;
    EXPECT_FALSE(run.platform().node(p)->directory == false && p != fits) << "unexpected file " << p;
  }
}

}  // namespace
}  // namespace sfx::hostile
