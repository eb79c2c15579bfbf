// Plain and attributed text comments, and the prompt after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comment/TextComment.h"
#include "container/Format.h"
#include "tests/comment/ViewerFixture.h"

namespace sfx {
namespace {

const std::string kPrompt = "\r\nPress any key to continue";
// Blanks out the 25-character prompt text and returns to column 0, so the line is left clean once
// a key is read.
const std::string kErase = "\r" + std::string(25, ' ') + "\r";
// Video log entry for 160 blank cells (character 0x20) with attribute 7, two 80-column lines.
// Every comment below logs it after its text and before the prompt.
const std::string kBlanks = "charattr 20 7 160";

using TextComment = ViewerFixture;

TEST_F(TextComment, PlainCommentOfTwoPiecesIsShownWhole) {
  std::string text;
  // Numbered lines are added until there are at least 5000 bytes, then the text is cut to exactly
  // 5000, so the last line may end mid-way and the whole needs two reads.
  for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
  text.resize(5000);
  FileHandle file = comment(std::vector<uint8_t>(text.begin(), text.end()));
  platform.pushKeys("x");
  showTextComment(*state, file, kBlockTextComment);
  EXPECT_EQ(platform.console(), text + kPrompt + kErase);
  EXPECT_EQ(platform.calls(TestPlatform::Op::kRead), 3);  // 4096, 904, then the end
  // Plain text goes to the console, so the blanking is the only video call.
  EXPECT_EQ(platform.videoLog(), std::vector<std::string>{kBlanks});
  // 'x' is not Esc, so the run goes on.
  EXPECT_FALSE(state->ended);
}

TEST_F(TextComment, EmptyCommentStillPrompts) {
  // An empty comment of either block type still gets the blanks, the prompt and the erase.
  for (uint8_t type : {kBlockTextComment, kBlockCellComment}) {
    platform.clearConsole();
    FileHandle file = comment({});
    showTextComment(*state, file, type);
    EXPECT_EQ(platform.console(), kPrompt + kErase);
  }
  EXPECT_EQ(platform.videoLog(), (std::vector<std::string>{kBlanks, kBlanks}));
}

TEST_F(TextComment, CellsAreWrittenWithTheirAttributeThenByTeletype) {
  // Each cell is a character byte followed by an attribute byte. The odd trailing 'D' and the lone
  // 'Z' have no attribute, so they are never shown, and for 'Z' only the blanks are logged.
  const struct {
    std::vector<uint8_t> bytes;
    std::vector<std::string> log;
  } cases[] = {
      {{'A', 0x1E, 'B', 0x2F, 'C', 0x4E, 'D'},
       {"charattr 41 1E 1", "teletype 41", "charattr 42 2F 1", "teletype 42", "charattr 43 4E 1", "teletype 43",
        kBlanks}},
      {{'Z'}, {kBlanks}},
  };
  for (const auto& c : cases) {
    // A new platform and run state for each case keep video logs and console output from carrying
    // over.
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    fresh.addFile(kDirTempName, c.bytes);
    FileHandle file = kNoFile;
    ASSERT_TRUE(fresh.open(kDirTempName, OpenMode::kRead, &file));
    showTextComment(run, file, kBlockCellComment);
    EXPECT_EQ(fresh.videoLog(), c.log);
    EXPECT_EQ(fresh.console(), kPrompt + kErase);
  }
}

TEST_F(TextComment, ControlCellsLeaveTheirGlyphAndActAsControls) {
  // The CR cell's glyph stays where the cursor stood and the cursor goes
  // back to the line start; the LF glyph then lands there and the cursor
  // moves down. The 160 blanks cover the two lines from the cursor on.
  FileHandle file = comment({'H', 0x1E, 'i', 0x1F, '\r', 0x4F, '\n', 0x5A});
  showTextComment(*state, file, kBlockCellComment);
  const VgaAdapter& vga = platform.adapter();
  // Trace: 'H' goes to (0,0) and 'i' to (0,1). CR's glyph lands at (0,2) and the cursor returns to
  // column 0, so LF's glyph replaces 'H' and the cursor ends at row 1, column 0.
  EXPECT_EQ(vga.cellCharacter(0, 0), '\n');
  EXPECT_EQ(vga.cellAttribute(0, 0), 0x5A);
  EXPECT_EQ(vga.cellCharacter(0, 1), 'i');
  EXPECT_EQ(vga.cellAttribute(0, 1), 0x1F);
  EXPECT_EQ(vga.cellCharacter(0, 2), '\r');
  EXPECT_EQ(vga.cellAttribute(0, 2), 0x4F);
  EXPECT_EQ(vga.cursorRow(), 1);
  EXPECT_EQ(vga.cursorColumn(), 0);
}

TEST_F(TextComment, CellTextScrollsAtTheBottomAcrossPieces) {
  // 30 full lines of 80 cells: 4,800 bytes, read as 4,096 and 704.
  std::vector<uint8_t> bytes;
  // Line n repeats letter 'A' + n mod 26 with attribute n + 1 in all 80 cells, so each row shows
  // which line reached it.
  for (int line = 0; line < 30; ++line) {
    for (int column = 0; column < 80; ++column) {
      bytes.push_back(static_cast<uint8_t>('A' + line % 26));
      bytes.push_back(static_cast<uint8_t>(line + 1));
    }
  }
  FileHandle file = comment(bytes);
  showTextComment(*state, file, kBlockCellComment);
  const VgaAdapter& vga = platform.adapter();
  // Six scrolls: rows 0 to 23 show lines 6 to 29, row 24 is blank.
  for (int row = 0; row < 24; ++row) {
    EXPECT_EQ(vga.cellCharacter(row, 0), 'A' + (row + 6) % 26) << row;
    EXPECT_EQ(vga.cellAttribute(row, 79), row + 7) << row;
  }
  // The last scroll leaves row 24 empty, and the 160 blanks written at the cursor there give it
  // attribute 7.
  EXPECT_EQ(vga.cellCharacter(24, 40), ' ');
  EXPECT_EQ(vga.cellAttribute(24, 40), 0x07);
  // Reads of 4096 and 704 bytes, then a zero-byte read that ends the comment.
  EXPECT_EQ(platform.calls(TestPlatform::Op::kRead), 3);
}

// Esc is recognised by its scan code alone. Any other key erases the prompt and lets the run
// continue.
TEST_F(TextComment, PromptKeys) {
  const struct {
    const char* name;
    KeyEvent key;
    bool ends;
  } cases[] = {
      {"Esc", {0x1B, kScanEsc}, true},
      {"small letter", {'q', 0x10}, false},
      {"capital letter", {'Q', 0x10}, false},
      {"function key", {0, 0x3B}, false},
      {"Esc scan code without its character", {0, kScanEsc}, true},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    fresh.addFile(kDirTempName, {'h', 'i'});
    FileHandle file = kNoFile;
    ASSERT_TRUE(fresh.open(kDirTempName, OpenMode::kRead, &file));
    fresh.pushKey(c.key.charCode, c.key.scanCode);
    showTextComment(run, file, kBlockTextComment);
    EXPECT_EQ(run.ended, c.ends) << c.name;
    // An ending key leaves the prompt on the screen without the erase.
    EXPECT_EQ(fresh.console(), "hi" + kPrompt + (c.ends ? "" : kErase)) << c.name;
    // Exactly one key is consumed per prompt.
    EXPECT_EQ(fresh.keysLeft(), 0u) << c.name;
  }
}

TEST_F(TextComment, FailedReadEndsTheCommentAtThePrompt) {
  // The second read fails, so only the first 4096 bytes are shown. The prompt still follows, and
  // no third read is tried.
  platform.addFault({TestPlatform::Op::kRead, 2});
  FileHandle file = comment(std::vector<uint8_t>(6000, 'a'));
  showTextComment(*state, file, kBlockTextComment);
  EXPECT_EQ(platform.console(), std::string(4096, 'a') + kPrompt + kErase);
  EXPECT_EQ(platform.calls(TestPlatform::Op::kRead), 2);
}

}  // namespace
}  // namespace sfx
