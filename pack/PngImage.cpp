// PNG input through libpng's simplified reader: it converts every colour
// type, bit depth and gamma to 8-bit sRGB, and composes alpha over the
// background colour it is given when the requested format has no alpha.
#include "pack/PngImage.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pack/Log.h"

namespace sfx::pack {

RgbImage loadPng(const std::string& path) {
  // libpng's own message for a file that is no PNG at all is vague.
  {
    uint8_t signature[8] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw PackError("cannot read picture " + path + ": " + std::strerror(errno));
    const size_t got = std::fread(signature, 1, sizeof signature, f);
    std::fclose(f);
    if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
      throw PackError("picture " + path + " is not a PNG file");
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw PackError("cannot read picture " + path + ": " + image.message);
  }
  const uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
  if (image.width == 0 || image.height == 0 || pixels > kMaxPngPixels) {
    png_image_free(&image);
    throw PackError("picture " + path + " is " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + " pixels; at most " +
                    std::to_string(kMaxPngPixels) + " pixels are read");
  }
  image.format = PNG_FORMAT_RGB;
  RgbImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&image, &black, out.rgb.data(), 0, nullptr)) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw PackError("cannot read picture " + path + ": " + reason);
  }
  return out;
}

}  // namespace sfx::pack
