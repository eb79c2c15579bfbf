// The real sfx86 binary on real files: arguments, the run's main endings,
// extraction onto the disk, comments with piped keys, screenshots and a
// program file whose path is longer than DOS keeps.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "container/Format.h"
#include "engine/StreamAdapters.h"
#include "host/HostTestSupport.h"
#include "platform/Bytes.h"
#include "platform/Platform.h"
#include "support/ArchiveBuilder.h"

namespace sfx {
namespace {

using test::ArchiveBuilder;
using test::Bytes;
using test::exists;
using test::modeOf;
using test::readFile;
using test::runSfx86;
using test::writeFile;

// Building a std::string from the vector's iterators keeps every byte, zeros included, so
// writeFile gets the bytes unchanged.
void writeBytes(const std::string& path, const Bytes& bytes) { writeFile(path, std::string(bytes.begin(), bytes.end())); }

// Appends a comment block of `blockType` holding `comment` and its trailer.
void appendComment(Bytes& program, uint32_t archiveStart, uint8_t blockType, const Bytes& comment) {
  // The comment is compressed and then run through scrambleBytes in place, the form in which the
  // program file carries a comment block.
  Bytes block = test::compressedStream(comment);
  scrambleBytes(block.data(), static_cast<uint32_t>(block.size()), 0);
  BlockTrailer trailer = {};
  // This is taken before the block is appended, so it is where the block will start, counted from
  // archiveStart. For example, a 9000-byte program with archiveStart 1000 gives 8000.
  trailer.blockOffset = static_cast<uint32_t>(program.size()) - archiveStart;
  trailer.blockType = blockType;
  trailer.magic[0] = 'Y';
  trailer.magic[1] = 'R';
  trailer.magic[2] = 'M';
  trailer.magic[3] = 'C';
  program.insert(program.end(), block.begin(), block.end());
  uint8_t bytes[16];
  // storeBlockTrailer packs the trailer into 16 bytes that go right after the block, so the
  // trailer ends up as the program's last 16 bytes.
  storeBlockTrailer(bytes, trailer);
  program.insert(program.end(), bytes, bytes + 16);
}

// The hour goes in bits 11-15, the minute in bits 5-10 and half the second in bits 0-4. For
// example, 9:30:00 gives 9<<11 | 30<<5 = 18432 + 960 = 19392, and an odd second is lost.
uint16_t dosTime(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }
// Years after 1980 go in bits 9-15, the month in bits 5-8 and the day in bits 0-4. For example,
// 1995-08-24 gives 15<<9 | 8<<5 | 24 = 7680 + 256 + 24 = 7960.
uint16_t dosDate(int y, int mo, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d); }

// A small archive: README.TXT, DOCS\GUIDE.TXT, and a read-only LOCKED.TXT.
ArchiveBuilder sampleArchive() {
  ArchiveBuilder archive;
  archive.addFile("README.TXT", test::bytesOf("Read me first.\r\n"));
  uint16_t docs = archive.addDirectory("DOCS");
  DirectoryRecord& guide = archive.addFile("GUIDE.TXT", test::patternBytes(5000), docs);
  guide.fileTime = dosTime(9, 30, 0);
  guide.fileDate = dosDate(1995, 8, 24);
  DirectoryRecord& locked = archive.addFile("LOCKED.TXT", test::bytesOf("read only"));
  // Read-only together with the archive bit. The tests below expect the extracted host file to
  // lose every write bit.
  locked.attributes = kAttrReadOnly | kAttrArchive;
  locked.fileTime = dosTime(12, 0, 0);
  locked.fileDate = dosDate(2001, 1, 1);
  // Every record still dated 0 gets 31 Dec 1999, 08:00, so no record keeps the packed date 0 that
  // the host mapping refuses as unset.
  for (DirectoryRecord& r : archive.records) {
    if (r.fileDate == 0) {
      r.fileTime = dosTime(8, 0, 0);
      r.fileDate = dosDate(1999, 12, 31);
    }
  }
  return archive;
}

class Sfx86Binary : public testing::Test {
 protected:
  // What the program prints before anything else: taken from a run whose
  // only further output is "Cannot open archive!".
  std::string banner() {
    // NOWHERE.EXE does not exist, so the output is the banner followed only by the open error, and
    // cutting that message off leaves the banner.
    test::RunResult r = runSfx86({"NOWHERE.EXE"}, scratch_.path());
    const std::string message = "Cannot open archive!\r\n";
    EXPECT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
    return r.out.substr(0, r.out.size() - message.size());
  }
  test::ScratchDirectory scratch_;
};

TEST_F(Sfx86Binary, UsageErrorsExitWithTwo) {
  // The cases are: no file, two files, --screenshots without a file, with an extra argument, an
  // unknown long option, an unknown flag, and an empty argument.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"A.EXE", "B.EXE"},
      {"--screenshots", "DIR"},
      {"--screenshots", "DIR", "A.EXE", "MORE"},
      {"--frobnicate", "DIR", "A.EXE"},
      {"-x"},
      {""},
  };
  for (const auto& arguments : cases) {
    test::RunResult r = runSfx86(arguments, scratch_.path());
    // Printing the argument count tells the cases apart when one fails.
    EXPECT_EQ(r.exitCode, 2) << arguments.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: sfx86 [-d DIR] [-o | -n] [--screenshots DIR] FILE", 0), 0u) << r.err;
  }
  EXPECT_FALSE(exists("DIR"));
}

TEST_F(Sfx86Binary, MissingProgramFileCannotBeOpened) {
  test::RunResult r = runSfx86({"NOWHERE.EXE"}, scratch_.path());
  // A program file that cannot be opened is a run ending, not a usage error, so the exit code
  // stays 0.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Cannot open archive!\r\n"), std::string::npos);
  test::RunResult listing = runSfx86({"--screenshots", "shots", "NOWHERE.EXE"}, scratch_.path());
  EXPECT_EQ(listing.exitCode, 0);
  // The shots folder may be made, but nothing else may appear in the working directory.
  EXPECT_EQ(system("test -z \"$(ls -A | grep -v '^shots$')\""), 0) << "nothing left behind";
}

TEST_F(Sfx86Binary, ProgramWithNothingAppendedEndsSilently) {
  std::string expected = banner();
  // This is a program with nothing appended: the output must equal the banner exactly, with
  // nothing on stderr.
  writeBytes("PLAIN.EXE", test::mzStub(3, 100));
  test::RunResult r = runSfx86({"PLAIN.EXE"}, scratch_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST_F(Sfx86Binary, ExtractsFilesWithContentsDatesAndAttributes) {
  ArchiveBuilder archive = sampleArchive();
  writeBytes("SETUP.EXE", archive.build());
  mkdir("out", 0755);
  // The run starts in out with the program one level up, so the extracted files land in out, apart
  // from SETUP.EXE.
  test::RunResult r = runSfx86({"../SETUP.EXE"}, scratch_.path() + "/out");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("OK.\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 of 3 files.\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile("out/README.TXT"), "Read me first.\r\n");
  Bytes guide = test::patternBytes(5000);
  EXPECT_EQ(readFile("out/DOCS/GUIDE.TXT"), std::string(guide.begin(), guide.end()));
  EXPECT_EQ(readFile("out/LOCKED.TXT"), "read only");
  // LOCKED.TXT's read-only attribute clears every write bit, while README.TXT keeps the owner's
  // write bit.
  EXPECT_EQ(modeOf("out/LOCKED.TXT") & 0222, 0u);
  EXPECT_NE(modeOf("out/README.TXT") & 0200, 0u);
  // Neither temporary file name may remain after a clean run.
  EXPECT_FALSE(exists("out/$DIR$KI$.TM~"));
  EXPECT_FALSE(exists("out/$REP$TMP.TM~"));

  struct stat status = {};
  ASSERT_EQ(stat("out/DOCS/GUIDE.TXT", &status), 0);
  // The packed date and time are read as local time when they are set on the host file.
  EXPECT_EQ(status.st_mtime, test::localTime(1995, 8, 24, 9, 30));

  // Again over the same files, with piped answers: skip README.TXT ("n"),
  // overwrite GUIDE.TXT ("y"); then the input has ended, and Enter is no
  // answer that overwrites, so the read-only file is left alone.
  writeFile("out/README.TXT", "changed");
  writeFile("out/DOCS/GUIDE.TXT", "changed");
  r = runSfx86({"../SETUP.EXE"}, scratch_.path() + "/out", "ny");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(readFile("out/README.TXT"), "changed");
  EXPECT_EQ(readFile("out/DOCS/GUIDE.TXT"), std::string(guide.begin(), guide.end()));
  EXPECT_EQ(readFile("out/LOCKED.TXT"), "read only");
}

TEST_F(Sfx86Binary, FullDiskEndsWithUnpackErrorAndNoHalfFile) {
  ArchiveBuilder archive = sampleArchive();
  writeBytes("SETUP.EXE", archive.build());
  mkdir("out", 0755);
  // With 3000 as the last argument the disk fills: README.TXT fits, but the 5000-byte GUIDE.TXT
  // does not, so it is removed and LOCKED.TXT is never written.
  test::RunResult r = runSfx86({"../SETUP.EXE"}, scratch_.path() + "/out", "", 3000);
  // A full disk ends in "Unpack error!" rather than a failing exit code.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Unpack error!\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("OK."), std::string::npos);
  EXPECT_EQ(readFile("out/README.TXT"), "Read me first.\r\n");
  EXPECT_FALSE(exists("out/DOCS/GUIDE.TXT")) << "the file that did not fit is removed";
  EXPECT_FALSE(exists("out/LOCKED.TXT"));
}

TEST_F(Sfx86Binary, ReadOnlyFileCannotBeOverwrittenEvenWhenTheUserSaysYes) {
  ArchiveBuilder archive = sampleArchive();
  writeBytes("SETUP.EXE", archive.build());
  writeFile("LOCKED.TXT", "mine");
  chmod("LOCKED.TXT", 0444);
  // Even after a y answer, creating over a host file with mode 0444 fails. The run says so and the
  // old contents stay.
  test::RunResult r = runSfx86({"SETUP.EXE"}, scratch_.path(), "y");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  Cannot create file\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile("LOCKED.TXT"), "mine");
}

TEST_F(Sfx86Binary, EscAtTheCommentEndsTheRunWithoutExtracting) {
  ArchiveBuilder archive = sampleArchive();
  Bytes program = archive.build();
  // Block type 1 carries the plain-text comment, and loadImageSize is where the archive starts,
  // which the trailer's offset is counted from.
  appendComment(program, archive.loadImageSize(), 1, test::bytesOf("Welcome!\r\nSecond line.\r\n"));
  writeBytes("SETUP.EXE", program);
  mkdir("out", 0755);
  // Esc as the first key ends the run after the comment, before any file or temporary file is
  // made.
  test::RunResult r = runSfx86({"../SETUP.EXE"}, scratch_.path() + "/out", "\x1b");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Welcome!\r\nSecond line.\r\n\r\nPress any key to continue"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("OK."), std::string::npos);
  // ls -A also lists hidden entries, so any leftover file at all fails the test.
  EXPECT_EQ(system("test -z \"$(ls -A out)\""), 0) << "no files, no temporary file";

  // Without keys the end of input is Enter: the run goes on.
  r = runSfx86({"../SETUP.EXE"}, scratch_.path() + "/out");
  EXPECT_NE(r.out.find("OK.\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(exists("out/README.TXT"));
}

TEST_F(Sfx86Binary, AttributedCommentOnPlainOutputIsItsCharacters) {
  ArchiveBuilder archive = sampleArchive();
  Bytes program = archive.build();
  Bytes cells;
  // Each character is followed by the attribute byte 0x1E, as in a text-mode screen cell; plain
  // output must show only the characters.
  for (char c : std::string("Hi!\r\n")) {
    cells.push_back(static_cast<uint8_t>(c));
    cells.push_back(0x1E);
  }
  appendComment(program, archive.loadImageSize(), 2, cells);
  writeBytes("SETUP.EXE", program);
  test::RunResult r = runSfx86({"SETUP.EXE"}, scratch_.path(), "\x1b");
  EXPECT_NE(r.out.find("Hi!\r\n\r\nPress any key to continue"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(std::string(80, ' ')), std::string::npos) << "the 160 blanks are not written";
}

TEST_F(Sfx86Binary, PictureCommentIsSavedAsScreenshot) {
  ArchiveBuilder archive = sampleArchive();
  Bytes program = archive.build();
  // The picture is 768 palette bytes (256 colours of three components) followed by a 320 by 200
  // image of one byte per pixel.
  Bytes picture(768 + 64000, 0);
  picture[3 * 1 + 0] = 63;  // colour 1 is bright red
  for (int x = 0; x < 320; ++x) picture[768 + x] = 1;  // the top row in colour 1
  appendComment(program, archive.loadImageSize(), 4, picture);
  writeBytes("SETUP.EXE", program);
  mkdir("out", 0755);
  // The single key x answers the one wait in graphics mode.
  test::RunResult r = runSfx86({"--screenshots", "../shots", "../SETUP.EXE"}, scratch_.path() + "/out", "x");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("OK.\r\n"), std::string::npos);
  EXPECT_EQ(r.out.find("\x1b["), std::string::npos) << "no terminal drawing on plain output";
  ASSERT_TRUE(exists("shots/screen-001.png"));
  EXPECT_FALSE(exists("shots/screen-002.png")) << "one key wait in graphics mode";

  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, "shots/screen-001.png"));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  // The palette's component 63 becomes 255 in the PNG.
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  // An RGB row is 320 * 3 bytes, so this is the first pixel of the second row.
  EXPECT_EQ(rgb[320 * 3], 0) << "second row in colour 0";
}

TEST_F(Sfx86Binary, ScreenshotFolderThatCannotBeMadeIsAUsageError) {
  writeFile("FILE", "x");
  // FILE is a plain file, so FILE/sub cannot be made. Exit code 2, not the 0 of a missing archive,
  // shows the folder is checked first.
  test::RunResult r = runSfx86({"--screenshots", "FILE/sub", "SETUP.EXE"}, scratch_.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("FILE/sub"), std::string::npos);
}

TEST_F(Sfx86Binary, ProgramFileWithAPathLongerThanDosKeeps) {
  std::string deep = "this-folder-name-is-long-on-purpose-so-that-the-path-grows/";
  // Three copies of a 59-character folder name push the full path past 128 characters, which the
  // assertion below confirms.
  std::string dir = scratch_.path() + "/" + deep + deep + deep;
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  ASSERT_GT((dir + "SETUP.EXE").size(), 128u);
  writeBytes(dir + "SETUP.EXE", sampleArchive().build());
  mkdir("out", 0755);
  test::RunResult r = runSfx86({dir + "SETUP.EXE"}, scratch_.path() + "/out");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("OK.\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile("out/README.TXT"), "Read me first.\r\n");
}

}  // namespace
}  // namespace sfx
