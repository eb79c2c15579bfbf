// Text comments: LF line ends for the DOS console, code page 437 with near
// glyphs, and ANSI text drawn on a virtual screen and turned into cells --
// checked cell by cell and on the screen the program's own viewer draws.
#include <gtest/gtest.h>

#include <string>

#include "comment/TextComment.h"
#include "comment/ViewerFixture.h"
#include "pack/TextComments.h"

namespace sfx::pack {
namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Cells as "character/attribute" pairs, blanks of attribute 07 at the end
// of the list dropped, for compact expectations.
struct Cell {
  uint8_t character;
  uint8_t attribute;
  bool operator==(const Cell& o) const { return character == o.character && attribute == o.attribute; }
};

std::vector<Cell> cells(const std::string& ansi) {
  const std::vector<uint8_t> raw = ansiToCells(bytes(ansi));
  std::vector<Cell> out;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back({raw[i], raw[i + 1]});
  return out;
}

std::vector<Cell> plain(const std::string& text, uint8_t attribute = 0x07) {
  std::vector<Cell> out;
  for (char c : text) out.push_back({static_cast<uint8_t>(c), attribute});
  return out;
}

std::vector<Cell> join(std::vector<Cell> a, const std::vector<Cell>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Cell> blanks(size_t n) { return plain(std::string(n, ' ')); }

TEST(AnsiCells, ColoursAndAttributes) {
  struct Case {
    const char* ansi;
    uint8_t attribute;
  } const cases[] = {
      {"X", 0x07},
      {"\x1b[31mX", 0x04},         // red: ANSI 1 is DOS 4
      {"\x1b[34mX", 0x01},         // blue: ANSI 4 is DOS 1
      {"\x1b[33;44mX", 0x16},      // brown on blue
      {"\x1b[1;33;44mX", 0x1E},    // bold: bright yellow
      {"\x1b[92mX", 0x0A},         // bright green
      {"\x1b[101mX", 0x47},        // bright red background: plain red, no blink
      {"\x1b[5mX", 0x87},          // blink
      {"\x1b[5;25mX", 0x07},
      {"\x1b[7mX", 0x70},          // reverse
      {"\x1b[1;31m\x1b[0mX", 0x07},
      {"\x1b[1;31m\x1b[mX", 0x07}, // empty parameters reset
      {"\x1b[1;36m\x1b[22mX", 0x03},
      {"\x1b[32;41m\x1b[39mX", 0x47},
      {"\x1b[38;5;12mX", 0x09},    // 256-colour form, first 16 entries
  };
  for (const Case& c : cases) {
    const std::vector<Cell> got = cells(c.ansi);
    ASSERT_EQ(got.size(), 1u) << c.ansi + 1;
    EXPECT_EQ(got[0].character, 'X');
    EXPECT_EQ(got[0].attribute, c.attribute) << c.ansi + 1;
  }
}

TEST(AnsiCells, LineEndsPadToColumn80) {
  EXPECT_EQ(cells("AB\r\nCD"), join(join(plain("AB"), blanks(78)), plain("CD")));
  EXPECT_EQ(cells("AB\nCD"), cells("AB\r\nCD"));
  EXPECT_EQ(cells("AB\rC"), plain("CB"));  // a lone CR returns to the line's start
  EXPECT_EQ(cells("\n\nX"), join(blanks(160), plain("X")));  // empty lines
  // The rest of a line is plain, whatever colour the text has; plain
  // blanks at the very end are left out, coloured ones stay.
  EXPECT_EQ(cells("\x1b[44mA\x1b[0m\nB"), join(join(plain("A", 0x17), blanks(79)), plain("B")));
  EXPECT_EQ(cells("\x1b[44mA\n"), plain("A", 0x17));
  EXPECT_EQ(cells("\x1b[44mA \n"), plain("A ", 0x17));
  // A line of exactly 80 characters has wrapped already: its line end adds
  // nothing, as on a terminal that defers the wrap.
  const std::string full(80, '=');
  EXPECT_EQ(cells(full + "\r\nX"), join(plain(full), plain("X")));
  EXPECT_EQ(cells(full + "\r\n\r\nX"), join(join(plain(full), blanks(80)), plain("X")));
}

TEST(AnsiCells, OtherControlsAndSequences) {
  EXPECT_EQ(cells("A\tB"), join(plain("A"), join(blanks(7), plain("B"))));
  EXPECT_EQ(cells("\x1b[31mA\tB"), join(plain("A", 0x04), join(plain("       ", 0x04), plain("B", 0x04))));
  EXPECT_EQ(cells("A\x1b[5CB"), join(plain("A"), join(blanks(5), plain("B"))));  // cursor forward
  EXPECT_EQ(cells("\x1b[2J\x1b[1;1H\x1b[?25lA\x1b[K"), plain("A"));               // cursor hidden: ignored
  EXPECT_EQ(cells("A\x07\x08" "B"), plain("B"));                                   // BEL dropped, BS moves back
  EXPECT_EQ(cells("A\x1a" "B\x1b[31mC"), plain("A"));                              // SUB ends the text
  EXPECT_EQ(cells("A\x1b[3"), plain("A"));                                         // cut-off sequence
  EXPECT_EQ(cells("\xe2\x94\x80\xc3\xa9"), plain("\xc4\x82"));                     // UTF-8 to CP437
  EXPECT_EQ(cells("\x82\xc4"), plain("\x82\xc4"));                                 // not UTF-8: as it is
}

// The characters of the rows the cells make, trailing blanks dropped.
std::vector<std::string> rows(const std::string& ansi) {
  const std::vector<uint8_t> raw = ansiToCells(bytes(ansi));
  std::vector<std::string> out;
  for (size_t i = 0; i < raw.size(); i += 2) {
    if (i / 2 % 80 == 0) out.emplace_back();
    out.back() += static_cast<char>(raw[i]);
  }
  for (std::string& r : out) r.erase(r.find_last_not_of(' ') + 1);
  return out;
}

TEST(AnsiScreen, CursorMovesDrawWhereTheyPoint) {
  using Rows = std::vector<std::string>;
  struct Case {
    const char* ansi;
    Rows rows;
  } const cases[] = {
      {"AB\x1b[1BC\x1b[2DD\x1b[AE", {"ABE", " DC"}},               // down, back, up
      {"A\x1b[BB\x1b[0BC", {"A", " B", "  C"}},                      // missing and zero counts are 1
      {"\x1b[3;5HX\x1b[sY\x1b[1;1HZ\x1b[uW", {"Z", "", "    XW"}},  // position, save, restore
      {"\x1b[2;3fX\x1b[HY\x1b[;2HZ", {"YZ", "  X"}},                  // f as H, defaults
      {"\x1b[5AA\x1b[99CB\x1b[99DC", {"C" + std::string(78, ' ') + "B"}},  // clamped at the edges
      {"\x1b[2;99HX", {"", std::string(79, ' ') + "X"}},
      {"XYZ\r\nXYZ\x1b[2JA", {"A"}},                                   // clear: all gone, cursor home
      {"ABCDE\x1b[3D\x1b[K", {"AB"}},                                  // erase to the line's end
      {"ABCDE\x1b[3D\x1b[1K", {"   DE"}},                              // ... from its start
      {"ABCDE\x1b[3D\x1b[2K", {}},                                     // ... all of it
      {"AB\r\nCD\r\nEF\x1b[A\x1b[J", {"AB", "CD"}},                   // erase below (from the cursor)
      {"AB\r\nCD\r\nEF\x1b[A\x1b[1J", {"", "", "EF"}},        // erase above (to the cursor)
      {"A\tB\t\tC", {"A       B               C"}},                      // tab stops every 8
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.ansi), c.rows) << c.ansi;
}

TEST(AnsiScreen, WrapsAtColumn80) {
  const std::string line(80, '=');
  EXPECT_EQ(rows(line + "12345"), (std::vector<std::string>{line, "12345"}));
  EXPECT_EQ(rows(line + "\r\nX"), (std::vector<std::string>{line, "X"}));      // the wrap waits
  EXPECT_EQ(rows(line + "\x1b[DX"), (std::vector<std::string>{std::string(78, '=') + "X="}));
  // Wrap off: further characters stay in the last column.
  EXPECT_EQ(rows("\x1b[?7l" + line + "XY"), (std::vector<std::string>{std::string(79, '=') + "Y"}));
}

TEST(AnsiScreen, ErasingTakesTheCurrentColours) {
  const std::vector<Cell> got = cells("\x1b[44mABC\x1b[2D\x1b[K");
  ASSERT_EQ(got.size(), 80u);
  EXPECT_EQ(got[0], (Cell{'A', 0x17}));
  for (size_t i = 1; i < 80; ++i) EXPECT_EQ(got[i], (Cell{' ', 0x17})) << i;
  // A cleared screen's untouched cells are blanks in the clearing colours.
  const std::vector<Cell> cleared = cells("\x1b[41m\x1b[2J\x1b[0m\x1b[2;1HX");
  ASSERT_EQ(cleared.size(), 160u);
  EXPECT_EQ(cleared[0], (Cell{' ', 0x47}));
  EXPECT_EQ(cleared[80], (Cell{'X', 0x07}));
  EXPECT_EQ(cleared[81], (Cell{' ', 0x47}));
}

TEST(AnsiScreen, TheTextEndsAtSubAndItsSauceRecordIsNotShown) {
  std::string file = "\x1b[1;31mHi\x1b[0m\r\n\x1a";
  file += "SAUCE00Title" + std::string(128 - 12, ' ');
  EXPECT_EQ(rows(file), (std::vector<std::string>{"Hi"}));
}

TEST(CodePage, CharactersAndNearGlyphs) {
  struct Case {
    const char* utf8;
    uint8_t teletype;  // in a coloured comment
    uint8_t console;   // in a plain comment
    bool near;
  } const cases[] = {
      {"\xe2\x98\xba", 0x01, 0x01, false},  // ☺
      {"\xe2\x99\xa5", 0x03, 0x03, false},  // ♥
      {"\xe2\x86\x91", 0x18, 0x18, false},  // ↑
      {"\xe2\x96\xb2", 0x1E, 0x1E, false},  // ▲
      {"\xe2\x8c\x82", 0x7F, 0x7F, false},  // ⌂
      {"\xc2\xa7", 0x15, 0x15, false},      // §
      {"\xe2\x97\x8b", 0x09, 'o', false},   // ○: TAB to the console
      {"\xe2\x86\x90", 0x1B, '<', false},   // ←: ESC to the console
      {"\xe2\x80\xa2", 0xF9, 0xF9, true},   // •: BEL to both
      {"\xe2\x97\x99", 0xDB, 0xDB, true},   // ◙: LF
      {"\xe2\x99\xaa", 0x0E, 0x0E, true},   // ♪: CR
      {"\xe2\x96\x86", 0xDC, 0xDC, true},   // ▆
      {"\xe2\x96\x85", 0xDC, 0xDC, true},   // ▅
      {"\xe2\x96\x98", 0xDF, 0xDF, true},   // ▘
      {"\xe2\x97\x8f", 0xFE, 0xFE, true},   // ●
      {"\xe2\x94\x8f", 0xDA, 0xDA, true},   // ┏
      {"\xe2\x95\xad", 0xDA, 0xDA, true},   // ╭
      {"\xe2\x94\x81", 0xC4, 0xC4, true},   // ━
      {"\xc3\xa9", 0x82, 0x82, false},      // é
      {"\xc3\x80", 'A', 'A', true},         // À
      {"\xc5\x90", 'O', 'O', true},         // Ő
      {"\xe2\x80\x9c", '"', '"', true},     // “
  };
  for (const Case& c : cases) {
    // A character beyond ASCII in front makes the text UTF-8 for certain.
    const std::vector<uint8_t> text = bytes(std::string("\xc3\xa9") + c.utf8);
    CodePageCounts ansi, plainCounts;
    const std::vector<uint8_t> cellBytes = ansiToCells(text, &ansi);
    ASSERT_EQ(cellBytes.size(), 4u) << c.utf8;
    EXPECT_EQ(cellBytes[2], c.teletype) << c.utf8;
    EXPECT_EQ(plainTextComment(text, &plainCounts), (std::vector<uint8_t>{0x82, c.console})) << c.utf8;
    EXPECT_EQ(ansi.approximated, c.near ? 1u : 0u) << c.utf8;
    EXPECT_EQ(ansi.unknown, 0u) << c.utf8;
  }
  CodePageCounts counts;
  EXPECT_EQ(ansiToCells(bytes("\xf0\x9f\x98\x80"), &counts), (std::vector<uint8_t>{'?', 0x07}));  // 😀
  EXPECT_EQ(counts.unknown, 1u);
  // Code page 437 files keep their low-range glyphs.
  EXPECT_EQ(cells("\x03\x10\x7f"), plain("\x03\x10\x7f"));
}

TEST(CodePage, VerboseNotesCountWhatWasApproximated) {
  Log log;
  ansiToCells(bytes("\xe2\x96\x86\xe2\x96\x86\xf0\x9f\x98\x80"), "art.ans", log);
  ASSERT_EQ(log.notes.size(), 1u);
  EXPECT_EQ(log.notes[0], "comment art.ans: 2 characters outside code page 437 shown by a near glyph, 1 shown as '?'");
  Log quiet;
  ansiToCells(bytes("plain"), "a.ans", quiet);
  EXPECT_TRUE(quiet.notes.empty());
}

TEST(PlainText, LineEndsAndCodePage) {
  EXPECT_EQ(plainTextComment(bytes("a\nb\r\nc\n")), bytes("a\r\nb\r\nc\r\n"));
  EXPECT_EQ(plainTextComment(bytes("\xef\xbb\xbfsch\xc3\xb6n")), bytes("sch\x94n"));  // BOM dropped
  EXPECT_EQ(plainTextComment(bytes("sch\xf6n")), bytes("sch\xf6n"));
}

using CellsOnScreen = ViewerFixture;

TEST_F(CellsOnScreen, TheProgramShowsLinesWithoutStrayGlyphs) {
  platform.pushKeys(" ");
  const std::vector<uint8_t> data = ansiToCells(bytes("\x1b[1;33;44mTitle\x1b[0m\r\nsecond line\r\n"));
  showTextComment(*state, comment(data), kBlockCellComment);
  const VgaAdapter& vga = platform.adapter();
  EXPECT_EQ(vga.cellCharacter(0, 0), 'T');
  EXPECT_EQ(vga.cellAttribute(0, 4), 0x1E);
  EXPECT_EQ(vga.cellCharacter(0, 5), ' ');
  EXPECT_EQ(vga.cellAttribute(0, 5), 0x07);
  EXPECT_EQ(vga.cellCharacter(0, 79), ' ');
  EXPECT_EQ(vga.cellCharacter(1, 0), 's');
  EXPECT_EQ(vga.cellCharacter(1, 10), 'e');
  EXPECT_EQ(vga.cellCharacter(1, 11), ' ');
  EXPECT_EQ(vga.cellCharacter(2, 0), ' ');
}

}  // namespace
}  // namespace sfx::pack
