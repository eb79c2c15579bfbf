// Picture comments: the unpacked data of block types 4, 6 and 7, exactly as
// the program draws them.
//
//   13h  type 7, 320x200, 8 bits per pixel      (the default: every VGA has it)
//   0Dh  type 7, 320x200, 16 colours, planar
//   12h  type 6, 640x480, 16 colours, planar
//   101h type 6, 640x480, 8 bits per pixel      (needs a VESA BIOS)
//   raw  type 4, 320x200, 8 bits per pixel, no header, always the full screen
//
// Types 6 and 7 start with width, height and bits per pixel, then the
// palette (3 bytes per entry, 6-bit DAC values), then the rows. At 8 bits a
// row is one byte per pixel; at 16 colours it is groups of 4 bytes for 8
// pixels, the first byte holding bit 0 of each pixel's colour, the leftmost
// pixel in the most significant bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/PictureQuantize.h"

namespace sfx::pack {

enum class PictureMode { k13h, k0Dh, k12h, k101h, kRaw };

// Parses "13h", "0Dh", "12h", "101h" or "raw" (case ignored); false if none.
bool parsePictureMode(const std::string& text, PictureMode* mode);
const char* pictureModeName(PictureMode mode);

struct PictureGeometry {
  uint8_t blockType;
  int screenWidth;
  int screenHeight;
  int bitsPerPixel;  // 8 or 4
};
PictureGeometry pictureGeometry(PictureMode mode);

struct PictureComment {
  uint8_t blockType = 0;
  std::vector<uint8_t> data;
  int width = 0;   // as stored
  int height = 0;
};

// Reads, scales, quantizes and writes a PNG for `mode`.
PictureComment makePictureComment(const std::string& pngPath, PictureMode mode);

// The same from an image in memory (the steps after reading the file).
PictureComment pictureFromImage(const RgbImage& image, PictureMode mode);

// Writes rows of palette indices (`width` x `height`, `width` a multiple of
// 8 at 4 bits) with the header and palette of `mode`.
std::vector<uint8_t> pictureData(PictureMode mode, int width, int height,
                                 const std::vector<DacColour>& palette,
                                 const std::vector<uint8_t>& indices);

// One row of 16-colour pixels as planar groups; `width` a multiple of 8.
void packPlanarRow(const uint8_t* indices, int width, uint8_t* out);

}  // namespace sfx::pack
