// From a true-colour picture to the few colours of a VGA mode: scaling
// down by area averaging, a palette chosen by median cut and refined by
// k-means in the Oklab space (distances there follow perceived colour
// differences far better than in RGB), snapped to the DAC's 6-bit steps,
// and serpentine Floyd-Steinberg error diffusion in linear light.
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

LinearImage toLinear(const RgbImage& image);

// Scales down to fit maxWidth x maxHeight keeping the aspect ratio; each
// target pixel is the average of the source area it covers. A picture that
// fits already is returned as it is (never scaled up).
LinearImage scaleToFit(const LinearImage& image, int maxWidth, int maxHeight);

using DacColour = std::array<uint8_t, 3>;  // red, green, blue: 0 to 63

// `count` DAC colours for the picture, darkest first. With `reserveBlack`,
// entry 0 is black whatever the picture holds (the screen around a smaller
// picture shows entry 0). Unused entries are black.
std::vector<DacColour> choosePalette(const LinearImage& image, int count, bool reserveBlack);

// The palette index of every pixel, rows top first.
std::vector<uint8_t> ditherToPalette(const LinearImage& image, const std::vector<DacColour>& palette);

// sRGB 8-bit to the nearest 6-bit DAC step and back to linear light.
uint8_t dacStep(float linear);
float dacToLinear(uint8_t step);

}  // namespace sfx::pack
