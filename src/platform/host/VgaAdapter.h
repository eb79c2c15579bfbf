// An emulated VGA/VESA display adapter: what the program's video calls do to
// the hardware, kept as state and turned into pixels on demand.
//
// It models exactly what the comment viewers use: text mode 03h (an 80x25
// cell screen with a cursor, BIOS write-character-and-attribute and teletype
// output), graphics modes 0Dh, 12h and 13h, VESA mode 101h with its two 64 KB
// windows, the sequencer map mask over four planes, the 16 palette registers
// and border colour, and the DAC (only the low 6 bits of a value count).
//
// Video memory is one 512 KB array, as on a card with enough memory for
// 640x480 in 256 colours. The planar modes see it as four 64 KB planes
// (plane p at p * 64 KB); modes 13h and 101h see it linearly, 13h through the
// first 64 KB and 101h through the window that CPU writes go to, placed in
// 64 KB steps.
#pragma once

#include <stdint.h>

#include <vector>

namespace sfx {

class VgaAdapter {
 public:
  VgaAdapter();

  static constexpr uint16_t kModeText = 0x03;
  static constexpr uint16_t kMode320x200x16 = 0x0D;
  static constexpr uint16_t kMode640x480x16 = 0x12;
  static constexpr uint16_t kMode320x200x256 = 0x13;
  static constexpr uint16_t kModeVesa640x480x256 = 0x101;
  static constexpr uint32_t kMemorySize = 512 * 1024;
  static constexpr uint32_t kWindowSize = 65536;

  // Mode 03h, 0Dh, 12h, 13h (BIOS) or 0x101 (VESA), as the BIOS sets it:
  // video memory and the text screen are cleared, the cursor goes home, the
  // window positions go to 0, the map mask enables all planes, and the
  // palette registers and the first DAC entries get the mode's defaults. Any
  // other mode number leaves the adapter unchanged and returns false.
  bool setMode(uint16_t mode);
  uint16_t mode() const { return mode_; }
  bool isGraphics() const { return mode_ != kModeText; }

  // VESA window A (0) or B (1) to `position` 64 KB steps; other window
  // numbers are ignored.
  void setWindow(uint8_t window, uint16_t position);
  // Which window CPU writes go through in mode 101h. Cards differ: many have
  // one read/write window A, others write through B. Default: A.
  void setWriteWindow(uint8_t window) { writeWindow_ = window & 1; }
  uint16_t windowPosition(uint8_t window) const { return windowPosition_[window & 1]; }

  // OUT to a VGA port: 3C4h/3C5h (sequencer index/data; register 2 is the
  // map mask), 3C8h (DAC write index), 3C9h (DAC data: red, green, blue,
  // then the index advances). Other ports are ignored.
  void portWrite(uint16_t port, uint8_t value);
  // CPU stores to A000h:offset. In text mode the A000h window maps nothing.
  void videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count);
  // INT 10h/1002h: 16 palette registers, then the border colour.
  void setPaletteRegisters(const uint8_t table[17]);
  // INT 10h/1012h: `count` DAC entries from `first`, 3 bytes each; the
  // index wraps from 255 to 0 as the hardware's does.
  void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb);

  // INT 10h/09h on page 0: `count` cells from the cursor on, wrapping into
  // the following lines and stopping at the end of the screen; the cursor
  // does not move.
  void writeCharAttr(uint8_t character, uint8_t attribute, uint16_t count);
  // INT 10h/0Eh on page 0: CR, LF, BS and BEL act as controls; any other
  // character is stored at the cursor with the cell's attribute kept, and the
  // cursor advances, wrapping at the line end and scrolling at the bottom.
  // The line scrolled in takes the attribute of the cell at the cursor. In
  // the graphics modes only the cursor moves (no font is modelled).
  void teletype(uint8_t character);

  // The visible screen of a graphics mode as 8-bit RGB, row by row (empty in
  // text mode). A 6-bit DAC value v becomes (v * 255 + 31) / 63.
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
  };
  Image render() const;

  // Text screen access (mode 03h). Rows and columns outside the screen read
  // as 0.
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  uint8_t cellCharacter(int row, int column) const;
  uint8_t cellAttribute(int row, int column) const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }

  // DAC entry `index` as 6-bit values.
  const uint8_t* dacEntry(uint8_t index) const { return dac_ + index * 3; }
  uint8_t paletteRegister(uint8_t index) const { return paletteRegisters_[index & 15]; }
  uint8_t border() const { return border_; }
  uint8_t mapMask() const { return mapMask_; }
  // Raw video memory: byte `offset` of plane `plane` in the planar modes,
  // or linear address bank * 64 KB + offset in the 256-colour modes (banks
  // 0 to 7).
  uint8_t memoryByte(uint8_t bank, uint16_t offset) const { return memory_[(bank & 7) * kWindowSize + offset]; }

 private:
  void loadDefaultPalette();
  void storeCell(int row, int column, uint8_t character, uint8_t attribute);
  void scrollUp();
  // The DAC index that pixel (x, y) of the current graphics mode selects.
  uint8_t pixelIndex(int x, int y) const;

  uint16_t mode_ = kModeText;
  std::vector<uint8_t> memory_;
  uint16_t windowPosition_[2] = {0, 0};
  uint8_t writeWindow_ = 0;
  uint8_t sequencerIndex_ = 0;
  uint8_t mapMask_ = 0x0F;
  uint8_t dacWriteIndex_ = 0;
  uint8_t dacComponent_ = 0;  // 0 red, 1 green, 2 blue: the next 3C9h write
  uint8_t dac_[256 * 3] = {};
  uint8_t paletteRegisters_[16] = {};
  uint8_t border_ = 0;
  uint8_t text_[kRows * kColumns * 2] = {};  // character, attribute per cell
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
};

}  // namespace sfx
