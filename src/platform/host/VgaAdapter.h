// An emulated VGA/VESA display adapter: what the program's video calls do to
// the hardware, kept as state and turned into pixels on demand.
//
// It models exactly what the comment viewers use: text mode 03h (an 80x25
// cell screen with a cursor, BIOS write-character-and-attribute and teletype
// output), graphics modes 0Dh, 12h and 13h, VESA mode 101h with its two 64 KB
// windows, the sequencer map mask over four planes, the 16 palette registers
// and border colour, and the DAC (only the low 6 bits of a value count).
#pragma once

#include <stdint.h>

#include <vector>

namespace sfx {

class VgaAdapter {
 public:
  VgaAdapter();

  // Mode 03h, 0Dh, 12h, 13h (BIOS) or 0x101 (VESA). Any other mode number
  // leaves the adapter unchanged and returns false.
  bool setMode(uint16_t mode);
  uint16_t mode() const { return mode_; }
  bool isGraphics() const { return mode_ != 0x03; }

  void setWindow(uint8_t window, uint16_t position);
  void portWrite(uint16_t port, uint8_t value);
  void videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count);
  void setPaletteRegisters(const uint8_t table[17]);
  void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb);

  void writeCharAttr(uint8_t character, uint8_t attribute, uint16_t count);
  void teletype(uint8_t character);

  // The visible screen of a graphics mode as 8-bit RGB, row by row.
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
  };
  Image render() const;

  // Text screen access (mode 03h).
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  uint8_t cellCharacter(int row, int column) const;
  uint8_t cellAttribute(int row, int column) const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }

  // DAC entry `index` as 6-bit values.
  const uint8_t* dacEntry(uint8_t index) const { return dac_ + index * 3; }
  uint8_t paletteRegister(uint8_t index) const { return paletteRegisters_[index & 15]; }

 private:
  uint16_t mode_ = 0x03;
  // 256 KB of video memory as four 64 KB planes; the linear 256-colour VESA
  // mode uses it as one byte array (plane-major).
  std::vector<uint8_t> memory_;
  uint16_t windowPosition_[2] = {0, 0};
  uint8_t sequencerIndex_ = 0;
  uint8_t mapMask_ = 0x0F;
  uint8_t dacWriteIndex_ = 0;
  uint8_t dacComponent_ = 0;
  uint8_t dac_[256 * 3] = {};
  uint8_t paletteRegisters_[16] = {};
  uint8_t border_ = 0;
  uint8_t text_[kRows * kColumns * 2] = {};
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
};

}  // namespace sfx
