// Picture comments are drawn row by row straight from the file into video
// memory: each row is read with one read into a fixed 1,024-byte buffer and
// copied to the screen, so the picture never has to fit in memory.
//
// The viewer talks to the hardware only through the platform, in the order
// the hardware needs it: the mode first, then the palette (a mode switch
// resets it), then the rows. In the 640x480 256-colour VESA mode the screen
// is 300 KB seen through a 64 KB window, so the viewer moves both windows (A
// and B, whichever of them the card writes through) each time the video
// offset wraps past 65,535.
#include "comment/PictureComment.h"

#include "container/Format.h"
#include "platform/Bytes.h"
#include "run/Console.h"
#include "run/Run.h"
#include "run/RunState.h"

namespace sfx {

namespace {

const char kWidthTooLarge[] = "PIC width too large!\r\n$";
const char kWidthTooLow[] = "PIC width too low!\r\n$";

constexpr uint16_t kHeaderSize = 5;
constexpr uint16_t kPaletteSize = 768;
constexpr uint16_t kRowBufferSize = 1024;
constexpr uint16_t kMinWidth = 8;
constexpr uint8_t kMaxBitsPerPixel = 8;

constexpr uint8_t kModeText = 0x03;
constexpr uint8_t kMode320x200x16 = 0x0D;
constexpr uint8_t kMode640x480x16 = 0x12;
constexpr uint8_t kMode320x200x256 = 0x13;
constexpr uint16_t kVesaMode640x480x256 = 0x101;

constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kSequencerData = 0x3C5;
constexpr uint8_t kMapMaskRegister = 2;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint8_t kWindowA = 0;
constexpr uint8_t kWindowB = 1;

// Palette register i shows DAC entry i; the border is colour 0.
constexpr uint8_t kIdentityPalette[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};

// Scratch for one call; nothing is carried between pictures (the palette is
// cleared before every read). It lives in the run's copy buffer, which
// nothing else uses while a comment is shown.
struct PictureBuffers {
  uint8_t header[kHeaderSize];
  uint8_t palette[kPaletteSize];
  uint8_t row[kRowBufferSize];
};
static_assert(sizeof(PictureBuffers) <= kCopyBufferSize, "the picture's buffers fit the copy buffer");

struct Screen {
  uint16_t lineBytes;
  uint16_t maxRows;
};

uint16_t minimum(uint16_t a, uint16_t b) { return a < b ? a : b; }

void selectMapMask(Platform& platform, uint8_t mask) {
  platform.portWrite(kSequencerIndex, kMapMaskRegister);
  platform.portWrite(kSequencerData, mask);
}

void selectWindow(Platform& platform, uint16_t windowNumber) {
  platform.vesaSetWindow(kWindowA, windowNumber);
  platform.vesaSetWindow(kWindowB, windowNumber);
}

// Sets the mode and loads the palette into the DAC (after the mode switch,
// which resets it). Returns the screen's geometry.
Screen setUpScreen(Platform& platform, uint8_t blockType, uint8_t bitsPerPixel, const uint8_t* palette) {
  bool fullColour = bitsPerPixel == kMaxBitsPerPixel;
  bool wide = blockType == kBlockPicture640;
  Screen screen;
  if (wide && fullColour) {
    platform.vesaSetMode(kVesaMode640x480x256);
    screen = {640, 480};
  } else if (wide) {
    platform.biosSetMode(kMode640x480x16);
    screen = {80, 480};
  } else if (fullColour) {
    platform.biosSetMode(kMode320x200x256);
    screen = {320, 200};
  } else {
    platform.biosSetMode(kMode320x200x16);
    screen = {40, 200};
  }

  if (fullColour) {
    platform.portWrite(kDacWriteIndex, 0);
    for (uint16_t i = 0; i < kPaletteSize; ++i) platform.portWrite(kDacData, palette[i]);
  } else {
    platform.biosSetPaletteRegisters(kIdentityPalette);
    platform.biosSetDacBlock(0, 16, palette);
  }
  return screen;
}

// One 8-bit row at `offset`. A row that runs past the end of the window is
// split there and the next window is selected before the rest is written
// (also when the row ends exactly at the window's end).
void drawFullColourRow(Platform& platform, const uint8_t* row, uint16_t offset, uint16_t count,
                       uint16_t* windowNumber) {
  uint32_t room = 65536u - offset;
  if (count < room) {
    platform.videoWrite(offset, row, count);
    return;
  }
  platform.videoWrite(offset, row, static_cast<uint16_t>(room));
  ++*windowNumber;
  selectWindow(platform, *windowNumber);
  uint16_t rest = static_cast<uint16_t>(count - room);
  if (rest != 0) platform.videoWrite(0, row + room, rest);
}

// One 16-colour row: group g of 4 bytes holds bit p of 8 pixels' colours in
// its byte p, which belongs at `offset + g` of plane p.
void drawPlanarRow(Platform& platform, const uint8_t* row, uint16_t offset, uint16_t groups) {
  for (uint16_t g = 0; g < groups; ++g, ++offset) {
    const uint8_t* group = row + g * 4;
    for (uint8_t plane = 0; plane < 4; ++plane) {
      selectMapMask(platform, static_cast<uint8_t>(1 << plane));
      platform.videoWrite(offset, group + plane, 1);
    }
  }
}

}  // namespace

void showPictureComment(RunState& state, FileHandle file, uint8_t blockType) {
  Platform& platform = *state.platform;
  PictureBuffers& buffers = *reinterpret_cast<PictureBuffers*>(state.copyBuffer);
  uint8_t* const header = buffers.header;
  uint8_t* const palette = buffers.palette;
  uint8_t* const row = buffers.row;
  uint16_t width = 320;
  uint16_t height = 200;
  uint8_t bitsPerPixel = kMaxBitsPerPixel;
  uint16_t got = 0;
  if (blockType != kBlockRawPicture) {
    if (!platform.read(file, header, kHeaderSize, &got) || got < kHeaderSize) return;
    width = loadLe16(header);
    height = loadLe16(header + 2);
    bitsPerPixel = header[4];
  }
  if (bitsPerPixel > kMaxBitsPerPixel) return;

  // Entries the file does not supply (a short palette, or fewer than the 16
  // the planar modes load) stay black.
  fillBytes(palette, 0, kPaletteSize);
  uint16_t paletteBytes = static_cast<uint16_t>((1u << bitsPerPixel) * 3);
  if (!platform.read(file, palette, paletteBytes, &got)) return;

  if (width > kRowBufferSize) {
    printText(platform, kWidthTooLarge);
    return;
  }
  if (width < kMinWidth) {
    printText(platform, kWidthTooLow);
    return;
  }

  Screen screen = setUpScreen(platform, blockType, bitsPerPixel, palette);
  uint16_t rowBytes = bitsPerPixel == 8 ? width : bitsPerPixel == 1 ? width / 8 : width / 2;
  uint16_t shown = bitsPerPixel == 8 ? minimum(rowBytes, screen.lineBytes) : minimum(width / 8, screen.lineBytes);
  uint16_t rows = minimum(height, screen.maxRows);

  uint16_t rowStart = 0;
  uint16_t windowNumber = 0;
  for (uint16_t r = 0; r < rows; ++r) {
    if (!platform.read(file, row, rowBytes, &got) || got < rowBytes) break;
    uint16_t windowAtRowStart = windowNumber;
    if (bitsPerPixel == 8) {
      drawFullColourRow(platform, row, rowStart, shown, &windowNumber);
    } else if (bitsPerPixel == 1) {
      selectMapMask(platform, 1);
      platform.videoWrite(rowStart, row, shown);
    } else {
      drawPlanarRow(platform, row, rowStart, shown);
    }
    uint32_t next = uint32_t{rowStart} + screen.lineBytes;
    rowStart = static_cast<uint16_t>(next);
    if (next >= 65536u) {
      windowNumber = static_cast<uint16_t>(windowAtRowStart + 1);
      selectWindow(platform, windowNumber);
    }
  }

  KeyEvent key = readKey(platform);
  platform.biosSetMode(kModeText);
  if (key.scanCode == kScanEsc) earlyExit(state);
}

}  // namespace sfx
