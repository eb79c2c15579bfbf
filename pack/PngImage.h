// Reading a PNG for a picture comment: any PNG colour type and depth, with
// transparency composed over black (the screen around the picture is black
// too), as 8-bit sRGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfx::pack {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, rows top first
};

// Pictures larger than this are refused rather than read into memory.
constexpr uint64_t kMaxPngPixels = 50'000'000;

// Throws PackError with libpng's reason when the file is no usable PNG.
RgbImage loadPng(const std::string& path);

}  // namespace sfx::pack
