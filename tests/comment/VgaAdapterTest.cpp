// The emulated adapter against the hardware behaviour the viewers rely on.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/VgaAdapter.h"

namespace sfx {
namespace {

// Pixel (x, y) of a rendered image.
std::vector<uint8_t> pixel(const VgaAdapter::Image& image, int x, int y) {
  // The image is packed row by row with three bytes (red, green, blue) per pixel, so pixel (x, y)
  // starts at (y * width + x) * 3, with the product formed in size_t.
  const uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * image.width + x) * 3;
  return {p[0], p[1], p[2]};
}

// Port 0x3C8 sets the DAC write index, and the next three stores to 0x3C9 fill that entry's red,
// green and blue.
void loadDac(VgaAdapter& vga, uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  vga.portWrite(0x3C8, index);
  vga.portWrite(0x3C9, r);
  vga.portWrite(0x3C9, g);
  vga.portWrite(0x3C9, b);
}

// Sequencer register 2 is the map mask: each set bit of mask enables one of planes 0 to 3 for
// later stores.
void selectPlanes(VgaAdapter& vga, uint8_t mask) {
  vga.portWrite(0x3C4, 2);
  vga.portWrite(0x3C5, mask);
}

// Modes 0x13 and 0x0D render 320x200, 0x12 and the VESA mode 0x101 render 640x480, and text mode
// 0x03 renders an empty image.
TEST(VgaAdapter, RenderSizesByMode) {
  const struct {
    uint16_t mode;
    int width, height;
  } cases[] = {{0x13, 320, 200}, {0x0D, 320, 200}, {0x12, 640, 480}, {0x101, 640, 480}, {0x03, 0, 0}};
  VgaAdapter vga;
  for (const auto& c : cases) {
    ASSERT_TRUE(vga.setMode(c.mode));
    VgaAdapter::Image image = vga.render();
    EXPECT_EQ(image.width, c.width) << c.mode;
    EXPECT_EQ(image.height, c.height) << c.mode;
    EXPECT_EQ(image.rgb.size(), static_cast<size_t>(c.width * c.height * 3)) << c.mode;
  }
}

TEST(VgaAdapter, UnknownModeLeavesStateAlone) {
  VgaAdapter vga;
  vga.setMode(0x13);
  const uint8_t byte = 9;
  vga.videoWrite(5, &byte, 1);
  // The adapter rejects both 0x10 and 0x100, and the earlier mode and the byte stored at offset 5
  // survive the failed calls.
  EXPECT_FALSE(vga.setMode(0x10));
  EXPECT_FALSE(vga.setMode(0x100));
  EXPECT_EQ(vga.mode(), 0x13);
  EXPECT_EQ(vga.memoryByte(0, 5), 9);
}

TEST(VgaAdapter, DacTakesSixBitsAndAdvancesAfterBlue) {
  VgaAdapter vga;
  vga.portWrite(0x3C8, 255);
  // Only the low six bits of each store are kept, so 0xFF becomes 0x3F and 0x40 becomes 0. After
  // entry 255's blue the index wraps to entry 0, which takes 1, 2 and 3.
  for (uint8_t v : {0xFF, 0x40, 0x3F, 1, 2, 3}) vga.portWrite(0x3C9, v);
  EXPECT_EQ(vga.dacEntry(255)[0], 0x3F);
  EXPECT_EQ(vga.dacEntry(255)[1], 0x00);
  EXPECT_EQ(vga.dacEntry(255)[2], 0x3F);
  // The write index wrapped from 255 to 0.
  EXPECT_EQ(vga.dacEntry(0)[0], 1);
  EXPECT_EQ(vga.dacEntry(0)[1], 2);
  EXPECT_EQ(vga.dacEntry(0)[2], 3);

  // A new write index restarts at red.
  vga.portWrite(0x3C8, 7);
  vga.portWrite(0x3C9, 10);
  // Setting index 8 after only a red store to entry 7 makes the next store the red of entry 8, not
  // the green of entry 7.
  vga.portWrite(0x3C8, 8);
  vga.portWrite(0x3C9, 11);
  EXPECT_EQ(vga.dacEntry(7)[0], 10);
  EXPECT_EQ(vga.dacEntry(8)[0], 11);

  const uint8_t block[6] = {0x41, 0x42, 0x43, 4, 5, 6};
  // The two-entry block starts at 255 and wraps to 0. Its bytes are masked too, so 0x41 gives 1
  // and entry 0's blue is 6.
  vga.setDacBlock(255, 2, block);
  EXPECT_EQ(vga.dacEntry(255)[0], 1);
  EXPECT_EQ(vga.dacEntry(0)[2], 6);
}

// Six-bit v becomes (v * 255 + 31) / 63: 1 gives 286 / 63 = 4, 32 gives 8191 / 63 = 130, and 62
// gives 15841 / 63 = 251.
TEST(VgaAdapter, SixBitValuesExpandRounded) {
  const struct {
    uint8_t six, eight;
  } cases[] = {{0, 0}, {1, 4}, {32, 130}, {62, 251}, {63, 255}};
  VgaAdapter vga;
  vga.setMode(0x13);
  for (const auto& c : cases) {
    loadDac(vga, 0, c.six, c.six, c.six);
    // Memory is zero after setMode, so pixel (0, 0) shows DAC entry 0.
    EXPECT_EQ(pixel(vga.render(), 0, 0), (std::vector<uint8_t>{c.eight, c.eight, c.eight})) << int{c.six};
  }
}

TEST(VgaAdapter, Mode13IsOneBytePerPixel) {
  VgaAdapter vga;
  vga.setMode(0x13);
  loadDac(vga, 0, 0, 0, 0);
  loadDac(vga, 7, 63, 0, 0);
  const uint8_t seven = 7;
  // The offset is y * 320 + x, so 63999 is the last pixel (319, 199) and 321 is (1, 1).
  vga.videoWrite(199 * 320 + 319, &seven, 1);
  vga.videoWrite(321, &seven, 1);
  VgaAdapter::Image image = vga.render();
  EXPECT_EQ(pixel(image, 319, 199), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(pixel(image, 1, 1), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(pixel(image, 0, 1), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(VgaAdapter, MapMaskSelectsPlanesAndColourGoesThroughPaletteRegister) {
  VgaAdapter vga;
  vga.setMode(0x12);
  uint8_t table[17];
  for (int i = 0; i < 16; ++i) table[i] = static_cast<uint8_t>(15 - i);  // colour c -> DAC 15 - c
  table[16] = 0;
  vga.setPaletteRegisters(table);
  // DAC entry i gets red 4 * i in six bits, so a pixel's red tells which DAC entry its colour
  // reached.
  for (int i = 0; i < 16; ++i) loadDac(vga, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 4), 0, 0);

  // Planes 0 and 2 get 0x80 (leftmost pixel), plane 1 gets 0x01 (pixel 7).
  const uint8_t left = 0x80, right = 0x01;
  selectPlanes(vga, 0x05);
  // 640 pixels make 80 bytes per plane line, so offset 802 is row 10, pixels 16 to 23, and bit
  // 0x80 is pixel 16.
  vga.videoWrite(80 * 10 + 2, &left, 1);
  selectPlanes(vga, 0x02);
  vga.videoWrite(80 * 10 + 2, &right, 1);
  EXPECT_EQ(vga.memoryByte(0, 80 * 10 + 2), 0x80);
  EXPECT_EQ(vga.memoryByte(1, 80 * 10 + 2), 0x01);
  EXPECT_EQ(vga.memoryByte(2, 80 * 10 + 2), 0x80);
  EXPECT_EQ(vga.memoryByte(3, 80 * 10 + 2), 0x00);

  VgaAdapter::Image image = vga.render();
  // Same rounding as the six-bit expansion, applied to the six-bit red 4 * dac.
  auto red = [](int dac) { return std::vector<uint8_t>{static_cast<uint8_t>((dac * 4 * 255 + 31) / 63), 0, 0}; };
  EXPECT_EQ(pixel(image, 16, 10), red(15 - 5));  // colour 5 = planes 0 and 2
  EXPECT_EQ(pixel(image, 23, 10), red(15 - 2));  // colour 2 = plane 1
  EXPECT_EQ(pixel(image, 17, 10), red(15 - 0));  // undrawn: colour 0
}

TEST(VgaAdapter, Mode0DHasFortyBytesPerPlaneLine) {
  VgaAdapter vga;
  vga.setMode(0x0D);
  uint8_t identity[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  vga.setPaletteRegisters(identity);
  loadDac(vga, 0, 0, 0, 0);
  loadDac(vga, 8, 0, 0, 63);
  const uint8_t bit = 0x40;
  selectPlanes(vga, 0x08);
  // At 40 bytes per line, offset 40 * 199 + 39 is the last byte of row 199, covering pixels 312 to
  // 319. Bit 0x40 is the second of them, pixel 313, and plane 3 alone gives colour 8.
  vga.videoWrite(40 * 199 + 39, &bit, 1);
  VgaAdapter::Image image = vga.render();
  EXPECT_EQ(pixel(image, 39 * 8 + 1, 199), (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(pixel(image, 39 * 8, 199), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(VgaAdapter, VesaWritesGoThroughTheWriteWindow) {
  VgaAdapter vga;
  vga.setMode(0x101);
  loadDac(vga, 3, 0, 63, 0);
  const uint8_t three = 3;
  // Window positions count 64 KB units, and stores go through window A until setWriteWindow picks
  // B.
  vga.setWindow(0, 4);
  vga.setWindow(1, 2);
  vga.videoWrite(0x1234, &three, 1);  // window A: 4 * 64 KB + 0x1234
  vga.setWriteWindow(1);
  vga.videoWrite(0x10, &three, 1);  // window B: 2 * 64 KB + 0x10
  EXPECT_EQ(vga.memoryByte(4, 0x1234), 3);
  EXPECT_EQ(vga.memoryByte(2, 0x10), 3);

  VgaAdapter::Image image = vga.render();
  uint32_t a = 4 * 65536 + 0x1234, b = 2 * 65536 + 0x10;
  // a is 266804, which is pixel (564, 416); b is 131088, which is pixel (528, 204).
  EXPECT_EQ(pixel(image, a % 640, a / 640), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(pixel(image, b % 640, b / 640), (std::vector<uint8_t>{0, 255, 0}));

  // A window beyond the card's memory takes nothing and breaks nothing.
  vga.setWindow(1, 0xFFFF);
  vga.videoWrite(0xFFFF, &three, 1);
}

TEST(VgaAdapter, SettingAModeClearsMemoryWindowsAndText) {
  VgaAdapter vga;
  // A new adapter starts in text mode, so cells and the cursor can be changed before any setMode.
  vga.writeCharAttr('A', 0x1E, 1);
  vga.teletype('B');
  vga.setMode(0x101);
  const uint8_t byte = 5;
  vga.setWindow(0, 3);
  vga.setWindow(1, 3);
  vga.videoWrite(0, &byte, 1);
  // Setting the same mode again still clears memory and resets both windows.
  vga.setMode(0x101);
  EXPECT_EQ(vga.windowPosition(0), 0);
  EXPECT_EQ(vga.windowPosition(1), 0);
  EXPECT_EQ(vga.memoryByte(3, 0), 0);
  // After switching to 0x03, the first cell is a space with attribute 7 and the cursor is at (0,
  // 0), even though 'A' and then 'B' were written there.
  vga.setMode(0x03);
  EXPECT_EQ(vga.cellCharacter(0, 0), ' ');
  EXPECT_EQ(vga.cellAttribute(0, 0), 0x07);
  EXPECT_EQ(vga.cursorColumn(), 0);
  EXPECT_EQ(vga.cursorRow(), 0);
}

TEST(VgaAdapter, WriteCharAttrKeepsTheCursorAndWrapsLines) {
  VgaAdapter vga;
  for (int i = 0; i < 78; ++i) vga.teletype('x');
  // From column 78 the five cells are (0,78), (0,79) and (1,0) to (1,2), and the cursor does not
  // move.
  vga.writeCharAttr('#', 0x4F, 5);
  EXPECT_EQ(vga.cursorRow(), 0);
  EXPECT_EQ(vga.cursorColumn(), 78);
  EXPECT_EQ(vga.cellCharacter(0, 78), '#');
  EXPECT_EQ(vga.cellAttribute(0, 79), 0x4F);
  EXPECT_EQ(vga.cellCharacter(1, 2), '#');
  EXPECT_EQ(vga.cellCharacter(1, 3), ' ');

  // At the end of the screen the cells stop; nothing scrolls.
  for (int i = 0; i < 24; ++i) vga.teletype('\n');
  // After 24 line feeds the cursor is at (24, 78), so of the 1000 cells only (24,78) and (24,79)
  // are written.
  vga.writeCharAttr('*', 0x70, 1000);
  EXPECT_EQ(vga.cellCharacter(24, 79), '*');
  EXPECT_EQ(vga.cellCharacter(0, 78), '#');
}

TEST(VgaAdapter, TeletypeControlsAndWrap) {
  VgaAdapter vga;
  // Gives cells 0 to 2 attribute 0x1E without moving the cursor.
  vga.writeCharAttr(' ', 0x1E, 3);
  vga.teletype('a');
  EXPECT_EQ(vga.cellCharacter(0, 0), 'a');
  EXPECT_EQ(vga.cellAttribute(0, 0), 0x1E);  // the cell keeps its attribute
  vga.teletype('b');
  vga.teletype('\b');
  EXPECT_EQ(vga.cursorColumn(), 1);
  EXPECT_EQ(vga.cellCharacter(0, 1), 'b');  // BS only moves
  // The bell character leaves the cursor where it is.
  vga.teletype(0x07);
  EXPECT_EQ(vga.cursorColumn(), 1);
  // A line feed moves down without returning to column 0.
  vga.teletype('\n');
  EXPECT_EQ(vga.cursorRow(), 1);
  EXPECT_EQ(vga.cursorColumn(), 1);
  vga.teletype('\r');
  EXPECT_EQ(vga.cursorColumn(), 0);
  vga.teletype('\b');
  EXPECT_EQ(vga.cursorColumn(), 0);  // not back into the line above

  // Eighty characters from (1, 0) fill row 1, and the last one wraps the cursor to (2, 0).
  for (int i = 0; i < 80; ++i) vga.teletype('w');
  EXPECT_EQ(vga.cursorRow(), 2);
  EXPECT_EQ(vga.cursorColumn(), 0);
  EXPECT_EQ(vga.cellCharacter(1, 79), 'w');
}

TEST(VgaAdapter, TeletypeScrollsAtTheBottom) {
  VgaAdapter vga;
  // The 'T' at (0, 0) is there to show the top row scrolling away.
  vga.writeCharAttr('T', 0x2A, 1);
  for (int i = 0; i < 24; ++i) vga.teletype('\n');
  vga.writeCharAttr(' ', 0x5C, 1);  // the attribute the new line takes
  for (int i = 0; i < 80; ++i) vga.teletype('z');  // fills the last line and wraps
  // The 80th 'z' wraps from row 24 and scrolls once: the line of z's moves to row 23 and the
  // cursor stays on row 24 at column 0.
  EXPECT_EQ(vga.cursorRow(), 24);
  EXPECT_EQ(vga.cursorColumn(), 0);
  EXPECT_EQ(vga.cellCharacter(23, 0), 'z');
  EXPECT_EQ(vga.cellAttribute(23, 0), 0x5C);
  EXPECT_EQ(vga.cellCharacter(23, 1), 'z');
  EXPECT_EQ(vga.cellCharacter(24, 0), ' ');
  EXPECT_EQ(vga.cellAttribute(24, 0), 0x5C);  // from the cell at the cursor
  EXPECT_EQ(vga.cellCharacter(0, 0), ' ');    // the 'T' scrolled away
  // A line feed on the bottom row scrolls again instead of moving down.
  vga.teletype('\n');
  EXPECT_EQ(vga.cellCharacter(22, 0), 'z');
  EXPECT_EQ(vga.cursorRow(), 24);
}

}  // namespace
}  // namespace sfx
