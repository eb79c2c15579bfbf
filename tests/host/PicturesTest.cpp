// Screenshots as PNG files and pictures on the terminal.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/host/Pictures.h"

namespace sfx {
namespace {

// Each byte comes from the pixel's x and y, so a swap of channels, rows or columns changes the
// bytes; values wrap at 256 through the cast. For example, pixel (2, 1) gets red 2*7+1 = 15, green
// 1*3 = 3 and blue 2^1 = 3.
VgaAdapter::Image testImage(int width, int height) {
  VgaAdapter::Image image;
  image.width = width;
  image.height = height;
  // The size is computed in size_t rather than int, so width * height * 3 is not limited by int's
  // range.
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 3);
      p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  }
  return image;
}

// Reads a PNG file back as 8-bit RGB; empty on any problem.
VgaAdapter::Image readPng(const std::string& path) {
  VgaAdapter::Image image;
  // libpng's simplified API needs a zeroed png_image with its version set before the read begins.
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  // The format is chosen after the header is read, so libpng converts any stored form, such as
  // palette, grey or alpha, to 8-bit RGB. PNG_IMAGE_SIZE then gives width * height * 3 bytes.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  // A stride of 0 means packed rows of width * 3 bytes, the same layout that testImage fills, so
  // the two buffers compare byte for byte.
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb = std::move(rgb);
  return image;
}

class PngFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so afterwards the pattern holds the name of the folder it
    // made.
    char pattern[] = "/tmp/sfx86-png-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Removes the folder and every PNG the test wrote into it.
  void TearDown() override { system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(PngFiles, WrittenPixelsReadBackUnchanged) {
  // Both sizes write to the same path, so the second write must replace the first file.
  for (auto size : {std::pair{320, 200}, std::pair{640, 480}}) {
    VgaAdapter::Image image = testImage(size.first, size.second);
    std::string path = dir_ + "/screen.png";
    std::string error;
    ASSERT_TRUE(writePng(path, image, &error)) << error;
    VgaAdapter::Image back = readPng(path);
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_TRUE(back.rgb == image.rgb);
  }
}

TEST_F(PngFiles, UnwritablePlaceOrEmptyImageIsReportedNotCrashed) {
  std::string error;
  // The parent folder does not exist, so the write fails and must leave a message in error.
  EXPECT_FALSE(writePng(dir_ + "/missing/screen.png", testImage(8, 8), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(writePng(dir_ + "/empty.png", VgaAdapter::Image{}, &error));
  VgaAdapter::Image wrong = testImage(8, 8);
  // The buffer holds 10 bytes where 8 * 8 * 3 = 192 are needed.
  wrong.rgb.resize(10);
  EXPECT_FALSE(writePng(dir_ + "/short.png", wrong, &error));
}

TEST(TerminalPicture, FitsFourToThreeWithinTerminalAndImage) {
  struct Case {
    int imageWidth, imageHeight, columns, rows;
    int width, height;
  };
  const Case cases[] = {
      {320, 200, 80, 24, 64, 48},    // rows bind: 48 pixels high
      {320, 200, 200, 100, 200, 150},  // columns bind
      {320, 200, 1000, 1000, 320, 240},  // never larger than the screen
      {640, 480, 120, 40, 106, 78},  // odd height rounded down to whole cells
      {320, 200, 1, 1, 0, 0},        // too small to show anything
      {320, 200, 0, 0, 0, 0},
  };
  // Each terminal row carries two pixel rows, so 24 rows give 48 pixels; 4:3 then makes it 64
  // wide, which fits in 80 columns.
  for (const Case& c : cases) {
    PictureSize size = fitPicture(testImage(c.imageWidth, c.imageHeight), c.columns, c.rows);
    EXPECT_EQ(size.width, c.width) << c.columns << "x" << c.rows;
    EXPECT_EQ(size.height, c.height) << c.columns << "x" << c.rows;
  }
}

TEST(TerminalPicture, HalfBlocksCarryTopAndBottomColours) {
  // Top half red, bottom half blue: one cell row of upper half blocks with
  // a red foreground and a blue background.
  VgaAdapter::Image image;
  image.width = 8;
  image.height = 6;
  image.rgb.resize(8 * 6 * 3);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &image.rgb[(y * 8 + x) * 3];
      p[0] = y < 3 ? 255 : 0;
      p[2] = y < 3 ? 0 : 255;
    }
  }
  std::string out = halfBlockPicture(image, 4, 2);  // 4:3 in 4 x 4 pixels: 4 x 3, rounded to 4 x 2
  EXPECT_NE(out.find("\x1b[38;2;255;0;0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[48;2;0;0;255m"), std::string::npos);
  size_t blocks = 0;
  // Counts the upper half block characters; 4 columns times 1 cell row gives 4.
  for (size_t at = out.find("\xe2\x96\x80"); at != std::string::npos; at = out.find("\xe2\x96\x80", at + 1)) ++blocks;
  EXPECT_EQ(blocks, 4u);
  // The second search starts one byte past the first match, so any repeat of the red foreground is
  // found.
  EXPECT_EQ(out.find("\x1b[38;2;255;0;0m", out.find("\x1b[38;2;255;0;0m") + 1), std::string::npos)
      << "an unchanged colour is not sent again";
  // A 1 x 1 terminal is too small to show anything, so nothing is drawn.
  EXPECT_TRUE(halfBlockPicture(image, 1, 1).empty());
}

}  // namespace
}  // namespace sfx
