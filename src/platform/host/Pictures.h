// What the host does with a graphics screen: save it as a PNG file, or draw
// it on a colour terminal.
//
// On the terminal each character cell shows two pixels, one above the other,
// as an upper half block with 24-bit foreground (top) and background
// (bottom) colours; cells are about twice as tall as wide, so these pixels
// are close to square. The picture is shaped 4:3, as the PC's monitor showed
// every mode, scaled down to fit and centred; each terminal pixel is the
// average of the screen pixels it covers.
#pragma once

#include <string>

#include "platform/host/VgaAdapter.h"

namespace sfx {

// Writes `image` as an 8-bit RGB PNG file. False (with a reason in `error`)
// when the file cannot be written.
bool writePng(const std::string& path, const VgaAdapter::Image& image, std::string* error);

// The size in terminal pixels (two per cell vertically) that `image` gets on
// a terminal of `columns` x `rows` cells: 4:3, at most the image's own size,
// an even height. Zero when the terminal is too small.
struct PictureSize {
  int width = 0;
  int height = 0;
};
PictureSize fitPicture(const VgaAdapter::Image& image, int columns, int rows);

// The terminal output that clears the screen and draws `image` on a
// `columns` x `rows` terminal; empty when nothing fits.
std::string halfBlockPicture(const VgaAdapter::Image& image, int columns, int rows);

}  // namespace sfx
