// libpng reports errors by longjmp; the writer keeps every object with a
// destructor outside the setjmp frame, so the jump skips nothing that needs
// cleaning up.
#include "platform/host/Pictures.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace sfx {

namespace {

// The C part of the PNG writer: returns 0, or a libpng failure (1).
int writePngRows(FILE* file, const VgaAdapter::Image& image, png_bytep* rows) {
  // With no error function given, libpng's default handler reports a failure by longjmp to the
  // buffer that setjmp fills below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return 1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return 1;
  }
  // setjmp returns nonzero when a later libpng call fails; the structs are freed here and 1 is
  // returned, and the caller still closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 1;
  }
  png_init_io(png, file);
  // Eight bits per channel of RGB gives three bytes per pixel, the layout of the rows writePng
  // builds.
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

bool writePng(const std::string& path, const VgaAdapter::Image& image, std::string* error) {
  // This check keeps every row pointer below inside rgb; a 320x200 image needs exactly 192000
  // bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) {
    if (error) *error = "no picture to write";
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // Row y starts at byte y * width * 3; libpng takes non-const row pointers, hence the cast.
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(image.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3);
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    if (error) *error = strerror(errno);
    return false;
  }
  int failed = writePngRows(file, image, rows.data());
  // The file is closed even after an encoding failure, and a failing fclose counts as a failure
  // too.
  int closeFailed = fclose(file);
  if (failed != 0 || closeFailed != 0) {
    // An encoding failure is reported in preference to the close's errno.
    if (error) *error = failed ? "PNG encoding failed" : strerror(errno);
    return false;
  }
  return true;
}

PictureSize fitPicture(const VgaAdapter::Image& image, int columns, int rows) {
  PictureSize size;
  if (image.width <= 0 || image.height <= 0 || columns <= 0 || rows <= 0) return size;
  // The smallest of the terminal width, the widest 4:3 picture whose height fits in rows * 2
  // pixels, and the image width; an 80x24 terminal and a 320x200 image give min(80, 64, 320) = 64
  // wide and 48 high, filling all 24 rows.
  int width = std::min({columns, rows * 2 * 4 / 3, image.width});
  int height = width * 3 / 4;
  // Rounded down to even so each cell gets a top and a bottom pixel: width 10 gives 7, then 6.
  height -= height % 2;
  // A width of 1 gives height 0, so a tiny terminal yields a zero size.
  if (height <= 0) return size;
  size.width = width;
  size.height = height;
  return size;
}

std::string halfBlockPicture(const VgaAdapter::Image& image, int columns, int rows) {
  PictureSize size = fitPicture(image, columns, rows);
  if (size.width == 0) return {};

  // Box-filter the screen down to the terminal pixels.
  std::vector<uint8_t> scaled(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 3);
  for (int y = 0; y < size.height; ++y) {
    int y0 = y * image.height / size.height;
    // The max keeps at least one source row when the picture has more rows than a short, wide
    // image.
    int y1 = std::max(y0 + 1, (y + 1) * image.height / size.height);
    for (int x = 0; x < size.width; ++x) {
      int x0 = x * image.width / size.width;
      int x1 = std::max(x0 + 1, (x + 1) * image.width / size.width);
      unsigned sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* p = image.rgb.data() + (static_cast<size_t>(sy) * static_cast<size_t>(image.width) + x0) * 3;
        for (int sx = x0; sx < x1; ++sx, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      uint8_t* q = scaled.data() + (static_cast<size_t>(y) * static_cast<size_t>(size.width) + x) * 3;
      // Adding half the count before dividing rounds the average to nearest.
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
    }
  }

  int left = (columns - size.width) / 2;
  // top is counted in cell rows, half the pixel height; 24 rows and 48 pixels give 0.
  int top = (rows - size.height / 2) / 2;
  std::string out = "\x1b[0m\x1b[2J";
  char buffer[64];
  for (int row = 0; row < size.height / 2; ++row) {
    // Terminal cursor positions are 1-based.
    snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", top + row + 1, left + 1);
    out += buffer;
    const uint8_t* upper = scaled.data() + static_cast<size_t>(row * 2) * static_cast<size_t>(size.width) * 3;
    const uint8_t* lower = upper + static_cast<size_t>(size.width) * 3;
    // -1 never equals a packed 24-bit colour, so each row's first cell always sets both colours;
    // after that an escape is emitted only when a colour changes.
    int lastUpper = -1;
    int lastLower = -1;
    for (int x = 0; x < size.width; ++x, upper += 3, lower += 3) {
      int u = (upper[0] << 16) | (upper[1] << 8) | upper[2];
      int l = (lower[0] << 16) | (lower[1] << 8) | lower[2];
      if (u != lastUpper) {
        snprintf(buffer, sizeof buffer, "\x1b[38;2;%d;%d;%dm", upper[0], upper[1], upper[2]);
        out += buffer;
        lastUpper = u;
      }
      if (l != lastLower) {
        snprintf(buffer, sizeof buffer, "\x1b[48;2;%d;%d;%dm", lower[0], lower[1], lower[2]);
        out += buffer;
        lastLower = l;
      }
      out += "\xe2\x96\x80";  // U+2580 upper half block
    }
    // The reset keeps the last background colour from spreading over the rest of the line.
    out += "\x1b[0m";
  }
  return out;
}

}  // namespace sfx
