// Text comments: LF line ends for the DOS console, code page 437, and ANSI
// colour text turned into cells -- checked cell by cell and on the screen
// the program's own viewer draws.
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
  EXPECT_EQ(cells("AB\rCD"), cells("AB\r\nCD"));
  EXPECT_EQ(cells("\n\nX"), join(blanks(160), plain("X")));  // empty lines
  // The padding is plain, whatever colour the text has.
  EXPECT_EQ(cells("\x1b[44mA\n"), join(plain("A", 0x17), blanks(79)));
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
  EXPECT_EQ(cells("\x1b[2J\x1b[1;1H\x1b[?25lA\x1b[K"), plain("A"));               // ignored
  EXPECT_EQ(cells("A\x07\x08" "B"), plain("AB"));                                  // BEL, BS dropped
  EXPECT_EQ(cells("A\x1a" "B\x1b[31mC"), plain("A"));                              // SUB ends the text
  EXPECT_EQ(cells("A\x1b[3"), plain("A"));                                         // cut-off sequence
  EXPECT_EQ(cells("\xe2\x94\x80\xc3\xa9"), plain("\xc4\x82"));                     // UTF-8 to CP437
  EXPECT_EQ(cells("\x82\xc4"), plain("\x82\xc4"));                                 // not UTF-8: as it is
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
