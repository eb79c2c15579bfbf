// Picture comments: the stored layout per mode (header, 6-bit palette, 8-bit
// rows, 16-colour planar groups), and what the program's own viewer puts on
// the emulated screen from them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "comment/PictureComment.h"
#include "comment/ViewerFixture.h"
#include "pack/PictureComment.h"

namespace sfx::pack {
namespace {

TEST(PictureRows, PlanarGroupsHoldBitKOfEachPixelInByteK) {
  // Colours 1, 2, 4, 8, 15, 0, 3, 12 from left to right.
  const uint8_t pixels[16] = {1, 2, 4, 8, 15, 0, 3, 12, 0, 0, 0, 0, 0, 0, 0, 15};
  uint8_t out[8];
  packPlanarRow(pixels, 16, out);
  EXPECT_EQ(out[0], 0x8A);  // bit 0: pixels 0, 4, 6
  EXPECT_EQ(out[1], 0x4A);  // bit 1: pixels 1, 4, 6
  EXPECT_EQ(out[2], 0x29);  // bit 2: pixels 2, 4, 7
  EXPECT_EQ(out[3], 0x19);  // bit 3: pixels 3, 4, 7
  for (int i = 4; i < 8; ++i) EXPECT_EQ(out[i], 0x01) << i;  // only the last pixel, colour 15
}

TEST(PictureRows, LayoutPerMode) {
  struct Case {
    PictureMode mode;
    bool header;
    int bits;
  } const cases[] = {{PictureMode::k13h, true, 8}, {PictureMode::k101h, true, 8},
                     {PictureMode::k0Dh, true, 4}, {PictureMode::k12h, true, 4}};
  std::vector<DacColour> palette;
  for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i % 64), uint8_t(63 - i % 64), uint8_t(i / 4)});
  std::vector<uint8_t> indices(16 * 3);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 16);
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = pictureData(c.mode, 16, 3, palette, indices);
    const size_t entries = size_t{1} << c.bits;
    const size_t rowBytes = c.bits == 8 ? 16 : 8;
    ASSERT_EQ(data.size(), 5 + entries * 3 + 3 * rowBytes) << pictureModeName(c.mode);
    EXPECT_EQ(data[0] | data[1] << 8, 16);
    EXPECT_EQ(data[2] | data[3] << 8, 3);
    EXPECT_EQ(data[4], c.bits);
    for (size_t i = 0; i < entries; ++i) {
      EXPECT_EQ(data[5 + i * 3], palette[i][0]);
      EXPECT_EQ(data[5 + i * 3 + 2], palette[i][2]);
    }
    const uint8_t* row = &data[5 + entries * 3];
    if (c.bits == 8) {
      EXPECT_EQ(std::vector<uint8_t>(row, row + 16), std::vector<uint8_t>(indices.begin(), indices.begin() + 16));
    } else {
      uint8_t expected[8];
      packPlanarRow(indices.data(), 16, expected);
      EXPECT_EQ(std::vector<uint8_t>(row, row + 8), std::vector<uint8_t>(expected, expected + 8));
    }
  }
  // The raw form: no header, 768 palette bytes, the rows.
  const std::vector<uint8_t> raw = pictureData(PictureMode::kRaw, 16, 3, palette, indices);
  EXPECT_EQ(raw.size(), 768u + 48u);
  EXPECT_EQ(raw[0], palette[0][0]);
}

// 8-bit value that a 6-bit DAC step shows as.
uint8_t shown(int step) { return static_cast<uint8_t>((step * 255 + 31) / 63); }

// A picture of `colours` exactly showable colours in vertical bands.
RgbImage bands(int width, int height, int colours) {
  RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int c = (x * colours / width + y / 7) % colours;
      uint8_t* p = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = shown((10 + c * 3) % 64);
      p[1] = shown(60 - c);
      p[2] = shown((c * 17) % 64);
    }
  }
  return image;
}

class PictureOnScreen : public ViewerFixture {
 protected:
  VgaAdapter::Image show(const PictureComment& comment) {
    platform.pushKeys(" ");
    showPictureComment(*state, this->comment(comment.data), comment.blockType);
    EXPECT_EQ(screen.shots.size(), 1u);
    return screen.shots.empty() ? VgaAdapter::Image{} : screen.shots[0];
  }
};

TEST_F(PictureOnScreen, EveryModeShowsAFewColoursExactly) {
  struct Case {
    PictureMode mode;
    int colours;
    int screenWidth, screenHeight;
  } const cases[] = {{PictureMode::k13h, 40, 320, 200}, {PictureMode::k101h, 40, 640, 480},
                     {PictureMode::kRaw, 40, 320, 200}, {PictureMode::k0Dh, 15, 320, 200},
                     {PictureMode::k12h, 15, 640, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(pictureModeName(c.mode));
    SetUp();
    screen.shots.clear();
    platform.remove(kDirTempName);
    const RgbImage image = bands(45, 29, c.colours);  // not a multiple of 8 wide
    const PictureComment comment = pictureFromImage(image, c.mode);
    const VgaAdapter::Image screenImage = show(comment);
    ASSERT_EQ(screenImage.width, c.screenWidth);
    ASSERT_EQ(screenImage.height, c.screenHeight);
    int wrong = 0, notBlack = 0;
    for (int y = 0; y < c.screenHeight; ++y) {
      for (int x = 0; x < c.screenWidth; ++x) {
        const uint8_t* s = &screenImage.rgb[(static_cast<size_t>(y) * c.screenWidth + x) * 3];
        if (x < image.width && y < image.height) {
          const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
          wrong += s[0] != p[0] || s[1] != p[1] || s[2] != p[2];
        } else {
          notBlack += s[0] || s[1] || s[2];
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(notBlack, 0);  // around the picture: entry 0, kept black
  }
}

TEST(Picture, LargePicturesAreScaledToFitKeepingTheirShape) {
  struct Case {
    PictureMode mode;
    int width, height;
    int storedWidth, storedHeight;
  } const cases[] = {
      {PictureMode::k13h, 1280, 400, 320, 100}, {PictureMode::k13h, 300, 1000, 60, 200},
      {PictureMode::k12h, 1280, 960, 640, 480}, {PictureMode::k0Dh, 3, 1000, 8, 200},  // widened to 8
      {PictureMode::k12h, 100, 50, 104, 50},    // 16 colours: whole groups of 8
      {PictureMode::kRaw, 100, 50, 320, 200},   // always the whole screen
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    RgbImage image{c.width, c.height, std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height * 3)};
    for (uint8_t& v : image.rgb) v = static_cast<uint8_t>(rng());
    const PictureComment comment = pictureFromImage(image, c.mode);
    EXPECT_EQ(comment.width, c.storedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(comment.height, c.storedHeight) << c.width << "x" << c.height;
    // Palette entries are 6-bit DAC values.
    const size_t start = c.mode == PictureMode::kRaw ? 0 : 5;
    const size_t entries = c.mode == PictureMode::k0Dh || c.mode == PictureMode::k12h ? 16 : 256;
    for (size_t i = start; i < start + entries * 3; ++i) ASSERT_LE(comment.data[i], 63) << i;
  }
}

TEST_F(PictureOnScreen, DitheringKeepsTheAverageColourOfAGradient) {
  // A smooth gradient shown with 16 colours: small areas average out close
  // to the original in linear light. (Its corners lie outside what 16
  // colours can mix, so the test is on the mean over all areas.)
  RgbImage image{320, 200, std::vector<uint8_t>(320 * 200 * 3)};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &image.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / 319);
      p[1] = static_cast<uint8_t>(y * 255 / 199);
      p[2] = static_cast<uint8_t>(128);
    }
  }
  const VgaAdapter::Image shot = show(pictureFromImage(image, PictureMode::k0Dh));
  const auto linear = [](uint8_t v) { return std::pow(v / 255.0, 2.2); };
  double total = 0;
  int areas = 0;
  for (int by = 0; by < 200; by += 20) {
    for (int bx = 0; bx < 320; bx += 20) {
      for (int k = 0; k < 3; ++k) {
        double a = 0, b = 0;
        for (int y = by; y < by + 20; ++y) {
          for (int x = bx; x < bx + 20; ++x) {
            a += linear(image.rgb[(static_cast<size_t>(y) * 320 + x) * 3 + k]);
            b += linear(shot.rgb[(static_cast<size_t>(y) * 320 + x) * 3 + k]);
          }
        }
        total += std::abs(a - b) / 400;
        ++areas;
      }
    }
  }
  EXPECT_LT(total / areas, 0.025);
}

// Squared error per channel of indices shown with `palette` against the
// picture, each pixel alone and after a 3x3 binomial blur of both.
struct Errors {
  double plain = 0, blurred = 0;
};

Errors errors(const GammaImage& image, const std::vector<DacColour>& palette, const std::vector<uint8_t>& indices) {
  const int w = image.width, h = image.height;
  std::vector<double> diff(image.rgb.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    for (size_t k = 0; k < 3; ++k) diff[i * 3 + k] = dacShown(palette[indices[i]][k]) - image.rgb[i * 3 + k];
  }
  Errors e;
  static const double kWeights[3] = {0.25, 0.5, 0.25};
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      for (size_t k = 0; k < 3; ++k) {
        const double d = diff[(static_cast<size_t>(y) * w + x) * 3 + k];
        e.plain += d * d;
        double b = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            b += kWeights[dy + 1] * kWeights[dx + 1] * diff[(static_cast<size_t>(y + dy) * w + x + dx) * 3 + k];
          }
        }
        e.blurred += b * b;
      }
    }
  }
  return e;
}

TEST(Dithering, AddsOnlyAsMuchNoiseAsLowersTheBlurredError) {
  // A smooth two-colour ramp with 16 colours: nearest colours band, full
  // error diffusion is noisy; the result must beat nearest colours clearly
  // through the blur while each pixel stays nearly as close.
  GammaImage image{128, 64, std::vector<float>(128 * 64 * 3)};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      float* p = &image.rgb[(static_cast<size_t>(y) * 128 + x) * 3];
      p[0] = 40 + x * 1.5f, p[1] = 30 + y * 2.0f, p[2] = 200 - x * 0.8f;
    }
  }
  const Quantized q = quantize(image, 16, false);
  std::vector<uint8_t> nearest(q.indices.size());
  for (size_t i = 0; i < nearest.size(); ++i) {
    double best = 1e30;
    for (size_t c = 0; c < q.palette.size(); ++c) {
      double d = 0;
      for (size_t k = 0; k < 3; ++k) d += std::pow(dacShown(q.palette[c][k]) - image.rgb[i * 3 + k], 2);
      if (d < best) best = d, nearest[i] = static_cast<uint8_t>(c);
    }
  }
  const Errors dithered = errors(image, q.palette, q.indices);
  const Errors plain = errors(image, q.palette, nearest);
  EXPECT_LT(dithered.blurred, plain.blurred * 0.5);
  EXPECT_LT(dithered.plain, plain.plain * 1.6);
}

TEST(Dithering, AColourThePaletteHoldsStaysFlat) {
  // Left half a colour on DAC steps, right half a ramp: the flat half gets
  // one palette entry and no dither noise from its busy neighbour.
  GammaImage image{64, 32, std::vector<float>(64 * 32 * 3)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      float* p = &image.rgb[(static_cast<size_t>(y) * 64 + x) * 3];
      if (x < 32) p[0] = dacShown(20), p[1] = dacShown(40), p[2] = dacShown(10);
      else p[0] = x * 4.0f, p[1] = 255 - x * 3.0f, p[2] = y * 8.0f;
    }
  }
  const Quantized q = quantize(image, 16, false);
  const uint8_t first = q.indices[0];
  EXPECT_EQ(q.palette[first], (DacColour{20, 40, 10}));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 28; ++x) ASSERT_EQ(q.indices[static_cast<size_t>(y) * 64 + x], first) << x << "," << y;
  }
}

TEST(Picture, TheSamePictureGivesTheSameDataOnEveryRun) {
  std::mt19937 rng(11);
  RgbImage image{150, 90, std::vector<uint8_t>(150 * 90 * 3)};
  for (uint8_t& v : image.rgb) v = static_cast<uint8_t>(rng() % 64 + (&v - image.rgb.data()) % 190);
  for (PictureMode mode : {PictureMode::k13h, PictureMode::k0Dh}) {
    EXPECT_EQ(pictureFromImage(image, mode).data, pictureFromImage(image, mode).data) << pictureModeName(mode);
  }
}

}  // namespace
}  // namespace sfx::pack
