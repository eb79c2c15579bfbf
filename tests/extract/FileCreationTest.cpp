// Creating output files: the overwrite prompt, missing directories, files
// that cannot be created, and paths that are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "extract/ExtractFixture.h"
#include "extract/FileCreation.h"

namespace sfx::test {
namespace {

// Printed before the key is read; each answer's text is appended right after it.
const std::string kPrompt = "\r\n File exists, overwrite? (Y/N/A/S)";

class FileCreation : public ExtractFixture {
 protected:
  // createOutputFile on `path` as the splitter would call it for CurrentFile.
  void create(const std::string& path) {
    // The path is copied into the state's own buffer, so it must fit there; createOutputFile is
    // handed that buffer.
    std::strcpy(state.directory.outputPathBuffer, path.c_str());
    state.directory.currentFile.outputPath = state.directory.outputPathBuffer;
    state.directory.currentFile.pathUsable = true;
    // Starting from kNoFile lets the checks tell whether this call opened a file.
    state.extract.outputFile = kNoFile;
    createOutputFile(state, state.directory.outputPathBuffer);
  }
  // A skipped or failed file has its outputPath cleared, so a non-null path means the file was
  // created.
  bool created() const { return state.directory.currentFile.outputPath != nullptr; }
  void closeOutput() {
    if (state.extract.outputFile != kNoFile) platform.close(state.extract.outputFile);
    state.extract.outputFile = kNoFile;
  }
};

// Y replaces the file. A also replaces it, sets mode 1 and prints nothing more. S skips and sets
// mode 2. Every other key skips and leaves mode 0, including Escape, a key with character 0, and a
// high-bit character paired with the Y rows' scan code, so the character code decides.
TEST_F(FileCreation, PromptAnswers) {
  struct Case {
    uint8_t charCode;
    uint8_t scanCode;
    const char* printed;
    bool replaced;
    uint8_t mode;
  } cases[] = {
      {'Y', 0x15, " Overwrite", true, 0},          {'y', 0x15, " Overwrite", true, 0},
      {'A', 0x1E, "", true, 1},                    {'a', 0x1E, "", true, 1},
      {'S', 0x1F, " File skipped\r\n", false, 2},  {'s', 0x1F, " File skipped\r\n", false, 2},
      {'N', 0x31, " File skipped\r\n", false, 0},  {'n', 0x31, " File skipped\r\n", false, 0},
      {0x1B, 0x01, " File skipped\r\n", false, 0}, {0x00, 0x48, " File skipped\r\n", false, 0},
      {'Z', 0x2C, " File skipped\r\n", false, 0},  {'y' + 0x80, 0x15, " File skipped\r\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.charCode));
    Extraction e;
    e.platform.addFile("OLD.TXT", bytesOf("old"));
    e.platform.pushKey(c.charCode, c.scanCode);
    std::strcpy(e.state.directory.outputPathBuffer, "OLD.TXT");
    e.state.directory.currentFile.outputPath = e.state.directory.outputPathBuffer;
    e.state.directory.currentFile.pathUsable = true;
    createOutputFile(e.state, e.state.directory.outputPathBuffer);
    EXPECT_EQ(e.platform.console(), kPrompt + c.printed);
    EXPECT_EQ(e.state.directory.currentFile.outputPath != nullptr, c.replaced);
    EXPECT_EQ(e.state.extract.outputFile != kNoFile, c.replaced);
    // A replaced file is opened truncated, so its three old bytes are gone.
    EXPECT_EQ(e.platform.fileData("OLD.TXT").empty(), c.replaced) << "replaced means truncated";
    EXPECT_EQ(e.state.extract.overwriteMode, c.mode);
    EXPECT_EQ(e.platform.keysLeft(), 0u);
    // On a replacement one handle stays open, the new output; the handle used to test for the file
    // is closed either way.
    EXPECT_EQ(e.platform.openHandles(), c.replaced ? 1 : 0) << "the existence test closes its handle";
  }
}

// One A answer makes TWO be replaced with no prompt and no key read, printing only " Overwrite".
// After S, FOUR is skipped silently and kept. NEW, which does not exist, is made with nothing
// printed and no key read.
TEST_F(FileCreation, AllAndSkipAllHoldForTheRestOfTheRun) {
  platform.addFile("ONE", bytesOf("1"));
  platform.addFile("TWO", bytesOf("2"));
  platform.pushKeys("A");
  create("ONE");
  closeOutput();
  platform.clearConsole();
  create("TWO");
  EXPECT_EQ(platform.console(), " Overwrite");
  EXPECT_TRUE(created());
  closeOutput();

  // Set back by hand to the default mode so that the S half starts like a fresh run.
  state.extract.overwriteMode = 0;
  platform.addFile("THREE", bytesOf("3"));
  platform.addFile("FOUR", bytesOf("4"));
  platform.pushKeys("s");
  create("THREE");
  platform.clearConsole();
  create("FOUR");
  EXPECT_EQ(platform.console(), " File skipped\r\n");
  EXPECT_FALSE(created());
  EXPECT_EQ(fileText("FOUR"), "4");
  platform.clearConsole();
  create("NEW");  // files that do not exist are still created
  EXPECT_EQ(platform.console(), "");
  EXPECT_TRUE(created());
  EXPECT_EQ(platform.keysPastScript(), 0);
}

// The first create fails because DOCS is missing. The three directories are then made one level at
// a time, and the second create succeeds.
TEST_F(FileCreation, MissingDirectoriesAreMadeOnTheSecondTry) {
  create("DOCS\\SUB\\DEEP\\FILE.TXT");
  EXPECT_TRUE(created());
  EXPECT_TRUE(platform.node("DOCS\\SUB\\DEEP")->directory);
  EXPECT_EQ(platform.calls(TestPlatform::Op::kCreate), 2);
  EXPECT_EQ(platform.calls(TestPlatform::Op::kMakeDirectory), 3);
  EXPECT_STREQ(state.directory.outputPathBuffer, "DOCS\\SUB\\DEEP\\FILE.TXT") << "path restored";
  EXPECT_EQ(platform.console(), "");
}

// An existing file that cannot be opened for reading is still an existing
// file: the user is asked before it is replaced, and N leaves it whole.
TEST_F(FileCreation, FileThatCannotBeReadIsStillAskedAbout) {
  // The injected open failure keeps the existence test from reading the file, yet the prompt still
  // appears.
  platform.addFile("LOCKED.TXT", bytesOf("keep"));
  platform.addFault({TestPlatform::Op::kOpen, 0, "LOCKED", TestPlatform::FaultKind::kFail});
  platform.pushKeys("N");
  create("LOCKED.TXT");
  EXPECT_EQ(platform.console(), kPrompt + " File skipped\r\n");
  EXPECT_FALSE(created());
  EXPECT_EQ(fileText("LOCKED.TXT"), "keep");
  // A directory of that name is no file to ask about; the create fails.
  platform.clearConsole();
  platform.addDirectory("DIR.TXT");
  create("DIR.TXT");
  EXPECT_EQ(platform.console(), "  Cannot create file\r\n");
}

// The failing create comes after the answer is printed, and the read-only contents stay. With the
// directory fault, no handle is left open.
TEST_F(FileCreation, CannotCreate) {
  // A read-only file answered with Y, and a path whose directory cannot be
  // made.
  platform.addFile("RO.TXT", bytesOf("keep"), kAttrReadOnly);
  platform.pushKeys("Y");
  create("RO.TXT");
  EXPECT_EQ(platform.console(), kPrompt + " Overwrite" + "  Cannot create file\r\n");
  EXPECT_FALSE(created());
  EXPECT_EQ(fileText("RO.TXT"), "keep");

  platform.clearConsole();
  platform.addFault({TestPlatform::Op::kMakeDirectory, 0, "", TestPlatform::FaultKind::kFail});
  create("NODIR\\F.TXT");
  EXPECT_EQ(platform.console(), "  Cannot create file\r\n");
  EXPECT_FALSE(created());
  EXPECT_EQ(platform.openHandles(), 0);
}

// Each directory above the last component is made, shortest first. A leading backslash or drive
// root is not made, so C:\DIR\FILE makes only C:\DIR and \FILE makes nothing, while C:FILE\X makes
// C:FILE. The buffer comes back unchanged each time.
TEST_F(FileCreation, MakePathDirectories) {
  struct Case {
    const char* path;
    std::vector<std::string> made;
  } cases[] = {
      {"FILE.TXT", {}},
      {"DOCS\\SUB\\DEEP\\FILE.TXT", {"DOCS", "DOCS\\SUB", "DOCS\\SUB\\DEEP"}},
      {"C:\\DIR\\FILE", {"C:\\DIR"}},
      {"\\DIR\\FILE", {"\\DIR"}},
      {"\\FILE", {}},
      {"C:FILE\\X", {"C:FILE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Extraction e;
    e.platform.addDirectory("C:");  // the drive, so that C:\DIR can be made
    // A writable copy, since makePathDirectories takes a mutable buffer that must come back
    // unchanged.
    char path[64];
    std::strcpy(path, c.path);
    makePathDirectories(e.state, path);
    EXPECT_STREQ(path, c.path);
    EXPECT_EQ(e.platform.calls(TestPlatform::Op::kMakeDirectory), static_cast<int>(c.made.size()));
    for (const std::string& dir : c.made) EXPECT_TRUE(e.platform.exists(dir)) << dir;
  }
}

// Refused: empty paths, a leading backslash, any colon or forward slash, empty components from
// doubled or trailing backslashes, and components made only of dots. Dots beside other characters,
// as in ..A, A.. or .HIDDEN, are allowed.
TEST_F(FileCreation, SafeArchivePaths) {
  const struct {
    const char* path;
    bool safe;
  } cases[] = {
      {"FILE.TXT", true},     {"A\\B\\C.TXT", true}, {"...", false},      {".HIDDEN", true},
      {"A.\\B", true},        {"", false},           {"..", false},       {".", false},
      {"..\\X", false},       {"A\\..\\X", false},   {"A\\.\\X", false},  {"A\\..", false},
      {"\\X", false},         {"A\\\\X", false},     {"A\\", false},      {"C:X", false},
      {"C:\\X", false},       {"A\\B:C", false},     {"A/B", false},      {"../X", false},
      {"A\\....\\X", false}, {"A\\...", false},     {"A..\\B", true},  {"..A", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isSafeArchivePath(c.path), c.safe) << c.path;
}

// The unsafe path is refused before any platform call: no open, no create and no directory, and
// the existing file is left alone.
TEST_F(FileCreation, UnsafePathIsNeverTouched) {
  platform.addFile("..\\EVIL", bytesOf("x"));
  create("..\\EVIL");
  EXPECT_EQ(platform.console(), "  Cannot create file\r\n");
  EXPECT_FALSE(created());
  EXPECT_EQ(platform.calls(TestPlatform::Op::kOpen), 0);
  EXPECT_EQ(platform.calls(TestPlatform::Op::kCreate), 0);
  EXPECT_EQ(platform.calls(TestPlatform::Op::kMakeDirectory), 0);
}

// Both bare names are refused, and the dir temp file's bytes stay as they were.
TEST_F(FileCreation, TemporaryFileNamesAreRefused) {
  // Replacing them would cut the directory short or spoil shared prefixes.
  for (const char* path : {"$DIR$KI$.TM~", "$rep$tmp.tm~"}) {
    SCOPED_TRACE(path);
    Extraction e;
    e.platform.addFile(kDirTempName, bytesOf("records"));
    std::strcpy(e.state.directory.outputPathBuffer, path);
    e.state.directory.currentFile.outputPath = e.state.directory.outputPathBuffer;
    e.state.directory.currentFile.pathUsable = true;
    createOutputFile(e.state, e.state.directory.outputPathBuffer);
    EXPECT_EQ(e.platform.console(), "  Cannot create file\r\n");
    EXPECT_EQ(e.platform.fileData(kDirTempName), bytesOf("records"));
  }
  create("SUB\\$DIR$KI$.TM~");  // elsewhere the name is an ordinary one
  EXPECT_TRUE(created());
}

// beginOutputFile opens the current file, prints its Extracting line and keeps its path in
// outputFilePath.
TEST_F(FileCreation, ExtractingLineShowsThePathInQuotes) {
  prepare({fileEntry("F.TXT", 1)});
  beginOutputFile(state);
  EXPECT_EQ(platform.console(), extractingLine("F.TXT"));
  EXPECT_NE(state.extract.outputFile, kNoFile);
  EXPECT_STREQ(state.extract.outputFilePath, "F.TXT");
}

}  // namespace
}  // namespace sfx::test
