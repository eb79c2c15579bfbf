// Colour reduction for picture comments.
//
// The histogram is taken at the DAC's precision (6 bits per channel), which
// is all the screen can show and keeps the clustering small whatever the
// picture's size. Median cut gives a sound start, k-means then moves each
// colour to the weighted centre of the pixels it serves. Dithering diffuses
// the error in linear light, where averaging neighbouring pixels is what
// the eye does; a pixel whose own colour the palette holds exactly passes
// on no error, so flat areas of drawn pictures stay clean.
#include "pack/PictureQuantize.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace sfx::pack {
namespace {

constexpr int kKMeansRounds = 10;

float srgbToLinear(float s) {
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float l) {
  l = std::clamp(l, 0.0f, 1.0f);
  return l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

struct Lab {
  float l, a, b;
};

Lab toOklab(float r, float g, float b) {
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

std::array<float, 3> fromOklab(const Lab& c) {
  const float l = c.l + 0.3963377774f * c.a + 0.2158037573f * c.b;
  const float m = c.l - 0.1055613458f * c.a - 0.0638541728f * c.b;
  const float s = c.l - 0.0894841775f * c.a - 1.2914855480f * c.b;
  const float l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  return {std::clamp(4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3, 0.0f, 1.0f),
          std::clamp(-1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3, 0.0f, 1.0f),
          std::clamp(-0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3, 0.0f, 1.0f)};
}

float distance2(const Lab& x, const Lab& y) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

float component(const Lab& c, int axis) { return axis == 0 ? c.l : axis == 1 ? c.a : c.b; }

struct Point {
  Lab lab;
  double weight;
};

// A median-cut box: a range of the points array.
struct Box {
  size_t begin, end;
  double error;  // weighted squared distance to its mean
  int axis;      // the axis of largest spread
};

Box measure(const std::vector<Point>& points, size_t begin, size_t end) {
  double w = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
  for (size_t i = begin; i < end; ++i) {
    const Point& p = points[i];
    w += p.weight;
    for (int k = 0; k < 3; ++k) {
      const double v = component(p.lab, k);
      sum[k] += p.weight * v;
      sq[k] += p.weight * v * v;
    }
  }
  Box box{begin, end, 0, 0};
  double best = -1;
  for (int k = 0; k < 3; ++k) {
    const double spread = w > 0 ? sq[k] - sum[k] * sum[k] / w : 0;
    box.error += spread;
    if (spread > best) best = spread, box.axis = k;
  }
  if (end - begin < 2) box.error = 0;
  return box;
}

Lab weightedMean(const std::vector<Point>& points, size_t begin, size_t end) {
  double w = 0, l = 0, a = 0, b = 0;
  for (size_t i = begin; i < end; ++i) {
    w += points[i].weight;
    l += points[i].weight * points[i].lab.l;
    a += points[i].weight * points[i].lab.a;
    b += points[i].weight * points[i].lab.b;
  }
  return {static_cast<float>(l / w), static_cast<float>(a / w), static_cast<float>(b / w)};
}

std::vector<Lab> medianCut(std::vector<Point>& points, int count) {
  std::vector<Box> boxes{measure(points, 0, points.size())};
  while (static_cast<int>(boxes.size()) < count) {
    auto worst = std::max_element(boxes.begin(), boxes.end(),
                                  [](const Box& x, const Box& y) { return x.error < y.error; });
    if (worst->error <= 0) break;
    const Box box = *worst;
    const int axis = box.axis;
    std::sort(points.begin() + static_cast<long>(box.begin), points.begin() + static_cast<long>(box.end),
              [axis](const Point& x, const Point& y) { return component(x.lab, axis) < component(y.lab, axis); });
    double total = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += points[i].weight;
    double run = 0;
    size_t cut = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      run += points[i].weight;
      cut = i + 1;
      if (run >= total / 2) break;
    }
    *worst = measure(points, box.begin, cut);
    boxes.push_back(measure(points, cut, box.end));
  }
  std::vector<Lab> centres;
  for (const Box& box : boxes) centres.push_back(weightedMean(points, box.begin, box.end));
  return centres;
}

size_t nearest(const std::vector<Lab>& centres, const Lab& c) {
  size_t best = 0;
  float bestDistance = distance2(centres[0], c);
  for (size_t i = 1; i < centres.size(); ++i) {
    const float d = distance2(centres[i], c);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

// Lloyd rounds; centres before `fixed` do not move.
void refine(const std::vector<Point>& points, std::vector<Lab>& centres, size_t fixed) {
  for (int round = 0; round < kKMeansRounds; ++round) {
    std::vector<double> w(centres.size(), 0), l(centres.size(), 0), a(centres.size(), 0),
        b(centres.size(), 0);
    for (const Point& p : points) {
      const size_t k = nearest(centres, p.lab);
      w[k] += p.weight;
      l[k] += p.weight * p.lab.l;
      a[k] += p.weight * p.lab.a;
      b[k] += p.weight * p.lab.b;
    }
    bool moved = false;
    for (size_t k = fixed; k < centres.size(); ++k) {
      if (w[k] <= 0) continue;
      const Lab next{static_cast<float>(l[k] / w[k]), static_cast<float>(a[k] / w[k]),
                     static_cast<float>(b[k] / w[k])};
      if (distance2(next, centres[k]) > 1e-10f) moved = true;
      centres[k] = next;
    }
    if (!moved) break;
  }
}

float luminance(const DacColour& c) {
  return 0.2126f * dacToLinear(c[0]) + 0.7152f * dacToLinear(c[1]) + 0.0722f * dacToLinear(c[2]);
}

}  // namespace

uint8_t dacStep(float linear) { return static_cast<uint8_t>(std::lround(linearToSrgb(linear) * 63.0f)); }

float dacToLinear(uint8_t step) { return srgbToLinear(static_cast<float>(step) / 63.0f); }

LinearImage toLinear(const RgbImage& image) {
  float table[256];
  for (int i = 0; i < 256; ++i) table[i] = srgbToLinear(static_cast<float>(i) / 255.0f);
  LinearImage out{image.width, image.height, std::vector<float>(image.rgb.size())};
  for (size_t i = 0; i < image.rgb.size(); ++i) out.rgb[i] = table[image.rgb[i]];
  return out;
}

namespace {

// One axis of area averaging: for each target cell, the source cells it
// covers and how much of each.
struct Tap {
  int source;
  float weight;
};

std::vector<std::vector<Tap>> areaTaps(int from, int to) {
  std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int t = 0; t < to; ++t) {
    const double start = t * step, end = (t + 1) * step;
    for (int s = static_cast<int>(start); s < from && s < end; ++s) {
      const double cover = std::min<double>(end, s + 1) - std::max<double>(start, s);
      if (cover > 0) taps[static_cast<size_t>(t)].push_back({s, static_cast<float>(cover / step)});
    }
  }
  return taps;
}

}  // namespace

LinearImage scaleToFit(const LinearImage& image, int maxWidth, int maxHeight) {
  if (image.width <= maxWidth && image.height <= maxHeight) return image;
  const double scale = std::min(static_cast<double>(maxWidth) / image.width,
                                static_cast<double>(maxHeight) / image.height);
  const int width = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, maxWidth);
  const int height = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, maxHeight);
  const auto across = areaTaps(image.width, width);
  const auto down = areaTaps(image.height, height);

  // Across first (every source row), then down.
  std::vector<float> rows(static_cast<size_t>(image.height) * width * 3, 0.0f);
  for (int y = 0; y < image.height; ++y) {
    const float* in = &image.rgb[static_cast<size_t>(y) * image.width * 3];
    float* out = &rows[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      for (const Tap& tap : across[static_cast<size_t>(x)]) {
        for (int k = 0; k < 3; ++k) out[x * 3 + k] += tap.weight * in[tap.source * 3 + k];
      }
    }
  }
  LinearImage out{width, height, std::vector<float>(static_cast<size_t>(width) * height * 3, 0.0f)};
  for (int y = 0; y < height; ++y) {
    float* target = &out.rgb[static_cast<size_t>(y) * width * 3];
    for (const Tap& tap : down[static_cast<size_t>(y)]) {
      const float* source = &rows[static_cast<size_t>(tap.source) * width * 3];
      for (int i = 0; i < width * 3; ++i) target[i] += tap.weight * source[i];
    }
  }
  return out;
}

std::vector<DacColour> choosePalette(const LinearImage& image, int count, bool reserveBlack) {
  // Histogram at DAC precision, with the mean linear colour of each bin.
  struct Bin {
    double weight = 0, r = 0, g = 0, b = 0;
  };
  std::unordered_map<uint32_t, Bin> bins;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  for (size_t i = 0; i < pixels; ++i) {
    const float* p = &image.rgb[i * 3];
    const uint32_t key = (dacStep(p[0]) << 12) | (dacStep(p[1]) << 6) | dacStep(p[2]);
    Bin& bin = bins[key];
    bin.weight += 1, bin.r += p[0], bin.g += p[1], bin.b += p[2];
  }
  std::vector<Point> points;
  points.reserve(bins.size());
  std::vector<uint32_t> keys;
  for (const auto& [key, bin] : bins) keys.push_back(key);
  std::sort(keys.begin(), keys.end());  // the same palette on every run
  for (uint32_t key : keys) {
    const Bin& bin = bins[key];
    points.push_back({toOklab(static_cast<float>(bin.r / bin.weight), static_cast<float>(bin.g / bin.weight),
                              static_cast<float>(bin.b / bin.weight)),
                      bin.weight});
  }

  const size_t fixed = reserveBlack ? 1 : 0;
  const int free = count - static_cast<int>(fixed);
  std::vector<DacColour> palette;
  if (reserveBlack) palette.push_back({0, 0, 0});
  if (points.size() <= static_cast<size_t>(free)) {
    for (uint32_t key : keys) {
      palette.push_back({static_cast<uint8_t>(key >> 12), static_cast<uint8_t>((key >> 6) & 63),
                         static_cast<uint8_t>(key & 63)});
    }
  } else {
    std::vector<Lab> centres;
    if (reserveBlack) centres.push_back({0, 0, 0});
    for (const Lab& c : medianCut(points, free)) centres.push_back(c);
    refine(points, centres, fixed);
    for (size_t k = fixed; k < centres.size(); ++k) {
      const auto rgb = fromOklab(centres[k]);
      palette.push_back({dacStep(rgb[0]), dacStep(rgb[1]), dacStep(rgb[2])});
    }
  }
  std::stable_sort(palette.begin() + static_cast<long>(fixed), palette.end(),
                   [](const DacColour& x, const DacColour& y) { return luminance(x) < luminance(y); });
  palette.resize(static_cast<size_t>(count), DacColour{0, 0, 0});
  return palette;
}

std::vector<uint8_t> ditherToPalette(const LinearImage& image, const std::vector<DacColour>& palette) {
  const int width = image.width, height = image.height;
  std::vector<Lab> labs;
  std::vector<std::array<float, 3>> linear;
  for (const DacColour& c : palette) {
    linear.push_back({dacToLinear(c[0]), dacToLinear(c[1]), dacToLinear(c[2])});
    labs.push_back(toOklab(linear.back()[0], linear.back()[1], linear.back()[2]));
  }
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  // Error rows: the current one and the next, with a guard cell each side.
  std::vector<float> current(static_cast<size_t>(width + 2) * 3, 0.0f);
  std::vector<float> next(current.size(), 0.0f);
  for (int y = 0; y < height; ++y) {
    const bool leftToRight = y % 2 == 0;
    std::fill(next.begin(), next.end(), 0.0f);
    for (int i = 0; i < width; ++i) {
      const int x = leftToRight ? i : width - 1 - i;
      const int dir = leftToRight ? 1 : -1;
      const float* source = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
      float target[3];
      for (int k = 0; k < 3; ++k) {
        target[k] = std::clamp(source[k] + current[static_cast<size_t>(x + 1) * 3 + k], 0.0f, 1.0f);
      }
      const size_t chosen = nearest(labs, toOklab(target[0], target[1], target[2]));
      indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(chosen);
      const DacColour& exact = palette[chosen];
      if (dacStep(source[0]) == exact[0] && dacStep(source[1]) == exact[1] &&
          dacStep(source[2]) == exact[2]) {
        continue;  // the palette holds this pixel's colour: nothing to pass on
      }
      for (int k = 0; k < 3; ++k) {
        const float error = target[k] - linear[chosen][k];
        current[static_cast<size_t>(x + 1 + dir) * 3 + k] += error * (7.0f / 16);
        next[static_cast<size_t>(x + 1 - dir) * 3 + k] += error * (3.0f / 16);
        next[static_cast<size_t>(x + 1) * 3 + k] += error * (5.0f / 16);
        next[static_cast<size_t>(x + 1 + dir) * 3 + k] += error * (1.0f / 16);
      }
    }
    std::swap(current, next);
  }
  return indices;
}

}  // namespace sfx::pack
