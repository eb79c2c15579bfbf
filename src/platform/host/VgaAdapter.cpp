// The emulated adapter keeps only state the viewers can change and derives
// pixels from it when asked, so that a screenshot is exactly what the
// registers and memory say, never a cached picture.
#include "platform/host/VgaAdapter.h"

#include <algorithm>
#include <cstring>

namespace sfx {

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kPlainAttribute = 0x07;

// 6-bit DAC value to 8-bit intensity, rounded.
uint8_t expand(uint8_t v) { return static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63); }

// The grey ramp the BIOS loads into DAC entries 16 to 31 of the 256-colour
// modes.
constexpr uint8_t kGreyRamp[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                   0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

}  // namespace

// memory_ is sized before setMode runs, because setMode clears all of it; the adapter therefore
// starts in text mode with the mode's default palette already loaded.
VgaAdapter::VgaAdapter() : memory_(kMemorySize) { setMode(kModeText); }

// Reads mode_, so setMode must store the new mode before calling it. The DAC is zeroed first, so
// any entry a mode does not load reads as black.
void VgaAdapter::loadDefaultPalette() {
  std::memset(dac_, 0, sizeof dac_);
  border_ = 0;
  if (mode_ == kModeText || mode_ == kMode640x480x16) {
    // The 64 EGA colours; registers pick the 16 CGA colours among them.
    static constexpr uint8_t kRegisters[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    std::memcpy(paletteRegisters_, kRegisters, 16);
    for (int i = 0; i < 64; ++i) {
      // Bits 2, 1 and 0 each add 42 to red, green and blue, and bits 5, 4 and 3 each add 21. For
      // example, entry 3Ch (register 12) gives red 42+21=63, green 21 and blue 21.
      dac_[i * 3 + 0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
      dac_[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
      dac_[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
    }
    return;
  }
  // 200-line and 256-colour modes: CGA colours, bit 4 (0Dh) or bit 3
  // (256-colour modes) being the intensity.
  const int intensityBit = mode_ == kMode320x200x16 ? 4 : 3;
  const int entries = mode_ == kMode320x200x16 ? 64 : 16;
  for (int i = 0; i < 16; ++i) {
    paletteRegisters_[i] = static_cast<uint8_t>(mode_ == kMode320x200x16 ? (i < 8 ? i : i + 8) : i);
  }
  for (int i = 0; i < entries; ++i) {
    int intensity = 21 * ((i >> intensityBit) & 1);
    dac_[i * 3 + 0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + intensity);
    dac_[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + intensity);
    dac_[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + intensity);
    // For entry 6 this gives red 42, green 21 and blue 0, instead of 42, 42, 0.
    if ((i & 7) == 6 && intensity == 0) dac_[i * 3 + 1] = 21;  // brown
  }
  // Only the 256-colour modes load 16 entries here, so only they get the grey ramp in entries
  // 16-31.
  if (entries == 16) {
    for (int i = 0; i < 16; ++i) {
      dac_[(16 + i) * 3 + 0] = dac_[(16 + i) * 3 + 1] = dac_[(16 + i) * 3 + 2] = kGreyRamp[i];
    }
  }
}

// An unknown mode returns before anything is touched. writeWindow_ is never reset here, so the
// chosen write window survives mode changes.
bool VgaAdapter::setMode(uint16_t mode) {
  if (mode != kModeText && mode != kMode320x200x16 && mode != kMode640x480x16 &&
      mode != kMode320x200x256 && mode != kModeVesa640x480x256) {
    return false;
  }
  mode_ = mode;
  std::fill(memory_.begin(), memory_.end(), 0);
  // The text screen is cleared even when a graphics mode is set.
  for (int i = 0; i < kRows * kColumns; ++i) {
    text_[i * 2] = kBlank;
    text_[i * 2 + 1] = kPlainAttribute;
  }
  cursorRow_ = cursorColumn_ = 0;
  windowPosition_[0] = windowPosition_[1] = 0;
  sequencerIndex_ = 0;
  mapMask_ = 0x0F;
  dacWriteIndex_ = 0;
  dacComponent_ = 0;
  loadDefaultPalette();
  return true;
}

void VgaAdapter::setWindow(uint8_t window, uint16_t position) {
  if (window < 2) windowPosition_[window] = position;
}

void VgaAdapter::portWrite(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C4:
      sequencerIndex_ = value;
      break;
    case 0x3C5:
      if (sequencerIndex_ == 2) mapMask_ = value & 0x0F;
      break;
    case 0x3C8:
      dacWriteIndex_ = value;
      dacComponent_ = 0;
      break;
    case 0x3C9:
      // dacWriteIndex_ is 8-bit, so the offset stays within dac_. For example, OUT 3C8h,5 followed
      // by three 3C9h writes fills bytes 15-17, and the index becomes 6.
      dac_[dacWriteIndex_ * 3 + dacComponent_] = value & 0x3F;
      if (++dacComponent_ == 3) {
        dacComponent_ = 0;
        ++dacWriteIndex_;  // wraps from 255 to 0
      }
      break;
    default:
      break;
  }
}

void VgaAdapter::videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count) {
  if (!isGraphics()) return;
  // The window is 64 KB: an offset past its end wraps, as a 16-bit address
  // register does.
  for (uint16_t i = 0; i < count; ++i) {
    // Adding in 16 bits makes offset FFFFh plus 1 land on 0.
    uint16_t at = static_cast<uint16_t>(offset + i);
    if (mode_ == kMode320x200x16 || mode_ == kMode640x480x16) {
      for (int plane = 0; plane < 4; ++plane) {
        // The same byte goes to every enabled plane. A mask of 05h writes planes 0 and 2.
        if (mapMask_ & (1 << plane)) memory_[plane * kWindowSize + at] = bytes[i];
      }
      continue;
    }
    // Chain-4: the low two address bits pick the plane, so the map mask
    // still gates each byte.
    if (!(mapMask_ & (1 << (at & 3)))) continue;
    uint32_t address = at;
    // With window position 3, offset 10h becomes 3*65536+16 = 196624. Mode 13h skips this step and
    // stays in the first 64 KB.
    if (mode_ == kModeVesa640x480x256) address += uint32_t{windowPosition_[writeWindow_]} * kWindowSize;
    // Window positions from 8 upward fall past the 512 KB array, and those bytes are dropped.
    if (address < kMemorySize) memory_[address] = bytes[i];
  }
}

void VgaAdapter::setPaletteRegisters(const uint8_t table[17]) {
  for (int i = 0; i < 16; ++i) paletteRegisters_[i] = table[i] & 0x3F;
  // The border value is stored unmasked, unlike the 16 registers.
  border_ = table[16];
}

void VgaAdapter::setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) {
  uint8_t index = first;
  // index is 8-bit, so first 250 with count 10 fills entries 250-255 and then 0-3. rgb must hold
  // count*3 bytes.
  for (uint16_t i = 0; i < count; ++i, ++index) {
    for (int c = 0; c < 3; ++c) dac_[index * 3 + c] = rgb[i * 3 + c] & 0x3F;
  }
}

void VgaAdapter::storeCell(int row, int column, uint8_t character, uint8_t attribute) {
  // Callers pass a row and column already on the screen; there is no bounds check here.
  uint8_t* cell = text_ + (row * kColumns + column) * 2;
  cell[0] = character;
  cell[1] = attribute;
}

void VgaAdapter::writeCharAttr(uint8_t character, uint8_t attribute, uint16_t count) {
  if (isGraphics()) return;
  int cell = cursorRow_ * kColumns + cursorColumn_;
  // Cells are numbered linearly, so the run wraps into the next row. From row 24, column 78, a
  // count of 5 writes only 2 cells.
  for (uint16_t i = 0; i < count && cell < kRows * kColumns; ++i, ++cell) {
    storeCell(cell / kColumns, cell % kColumns, character, attribute);
  }
}

void VgaAdapter::scrollUp() {
  // The attribute is read before the move, from the cell the cursor is on.
  uint8_t fill = text_[(cursorRow_ * kColumns + cursorColumn_) * 2 + 1];
  // memmove is used because the source and destination overlap.
  std::memmove(text_, text_ + kColumns * 2, (kRows - 1) * kColumns * 2);
  for (int column = 0; column < kColumns; ++column) storeCell(kRows - 1, column, kBlank, fill);
}

void VgaAdapter::teletype(uint8_t character) {
  switch (character) {
    case '\r':
      cursorColumn_ = 0;
      return;
    case '\n':
      break;
    case '\b':
      if (cursorColumn_ > 0) --cursorColumn_;
      return;
    case 0x07:
      return;
    default:
      if (!isGraphics()) text_[(cursorRow_ * kColumns + cursorColumn_) * 2] = character;
      // Reaching column 80 wraps to column 0 and falls through to the new-line step.
      if (++cursorColumn_ < kColumns) return;
      cursorColumn_ = 0;
      break;
  }
  // A new line: down one row, or scroll when the cursor is on the last one.
  if (cursorRow_ + 1 < kRows) {
    ++cursorRow_;
  } else if (!isGraphics()) {
    scrollUp();
  }
}

uint8_t VgaAdapter::cellCharacter(int row, int column) const {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return 0;
  return text_[(row * kColumns + column) * 2];
}

uint8_t VgaAdapter::cellAttribute(int row, int column) const {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return 0;
  return text_[(row * kColumns + column) * 2 + 1];
}

uint8_t VgaAdapter::pixelIndex(int x, int y) const {
  switch (mode_) {
    case kMode320x200x256:
      // The 256-colour modes use memory bytes as DAC indexes directly, with no palette register in
      // between.
      return memory_[y * 320 + x];
    case kModeVesa640x480x256:
      return memory_[y * 640 + x];
    default: {
      int lineBytes = mode_ == kMode320x200x16 ? 40 : 80;
      uint32_t at = static_cast<uint32_t>(y * lineBytes + x / 8);
      // The top bit is the leftmost pixel. x = 10 reads byte 1, bit 5, and plane p supplies bit p
      // of the colour.
      int bit = 7 - (x & 7);
      uint8_t colour = 0;
      for (int plane = 0; plane < 4; ++plane) {
        colour |= static_cast<uint8_t>(((memory_[plane * kWindowSize + at] >> bit) & 1) << plane);
      }
      // The 4-bit colour passes through its palette register, so planar modes reach only DAC
      // entries 0-63.
      return paletteRegisters_[colour] & 0x3F;
    }
  }
}

VgaAdapter::Image VgaAdapter::render() const {
  Image image;
  // Text mode yields width and height 0 and no bytes.
  if (!isGraphics()) return image;
  bool small = mode_ == kMode320x200x16 || mode_ == kMode320x200x256;
  image.width = small ? 320 : 640;
  image.height = small ? 200 : 480;
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  uint8_t* out = image.rgb.data();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Each pixel is resolved from the current registers at call time. Through expand, a DAC
      // value of 63 becomes 255 and a value of 1 becomes 4.
      const uint8_t* entry = dacEntry(pixelIndex(x, y));
      *out++ = expand(entry[0]);
      *out++ = expand(entry[1]);
      *out++ = expand(entry[2]);
    }
  }
  return image;
}

}  // namespace sfx
