// From a true-colour picture to the few colours of a VGA mode: scaling
// down by area averaging in linear light, then, on gamma-encoded values
// (those the DAC takes and the eye sees as roughly even steps), a palette
// chosen by a variance-minimising cut and k-means held to the DAC's 6-bit
// steps, and dithering that adds only as much noise as lowers the error
// seen through a slight blur, with the palette refitted to the dithered
// pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pack/PngImage.h"

namespace sfx::pack {

// Linear-light RGB, 0 to 1 per channel.
struct LinearImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;
};

// Gamma-encoded (sRGB) RGB, 0 to 255 per channel, not rounded.
struct GammaImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;
};

LinearImage toLinear(const RgbImage& image);
GammaImage toGamma(const LinearImage& image);

// Scales down to fit maxWidth x maxHeight keeping the aspect ratio; each
// target pixel is the average of the source area it covers. A picture that
// fits already is returned as it is (never scaled up).
LinearImage scaleToFit(const LinearImage& image, int maxWidth, int maxHeight);

using DacColour = std::array<uint8_t, 3>;  // red, green, blue: 0 to 63

// `count` DAC colours for the picture, darkest first. With `reserveBlack`,
// entry 0 is black whatever the picture holds (the screen around a smaller
// picture shows entry 0). Unused entries are black. The same picture gives
// the same palette on every run.
std::vector<DacColour> choosePalette(const GammaImage& image, int count, bool reserveBlack);

// Palette and pixels together (pixels as palette indices, rows top first):
// the palette above, the pixels dithered to it, then palette and pixels
// refitted to each other while that lowers the visible error.
struct Quantized {
  std::vector<DacColour> palette;
  std::vector<uint8_t> indices;
};
Quantized quantize(const GammaImage& image, int count, bool reserveBlack);

// The 8-bit value a 6-bit DAC step shows as, and the step nearest to a
// gamma-encoded value.
float dacShown(uint8_t step);
uint8_t dacStep(float value);

}  // namespace sfx::pack
