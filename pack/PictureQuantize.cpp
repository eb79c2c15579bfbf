// Colour reduction for picture comments.
//
// Everything after scaling works on gamma-encoded values: the DAC's steps
// are even there, the screen shows them so, and an error there is what a
// viewer (and a PSNR) counts. The histogram is taken at the DAC's precision
// (6 bits per channel), all the screen can show, which keeps clustering
// small whatever the picture's size. The cut splits, each time, the box with
// the largest squared error where the two halves' error is least; k-means
// then moves each colour to the centre of the pixels it serves, first
// freely and then held to DAC steps, because rounding each colour only at
// the end loses what the steps near it could have served better.
//
// Dithering is an optimisation rather than a fixed pattern: it lowers the
// error the eye sees from a little distance (the error blurred by about a
// pixel) plus a share of each pixel's own error. Full error diffusion
// ignores the second and adds more noise than the picture needs; plain
// nearest colours ignore the first and band. Where the palette matches the
// picture exactly, as in most drawings, both are zero and nothing moves.
// The palette is then refitted to the dithered pixels (a dithered picture
// wants its colours somewhat further apart than a clustered one) and the
// pixels dithered again, while that lowers the same measure.
#include "pack/PictureQuantize.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace sfx::pack {
namespace {

constexpr int kFreeRounds = 40;     // k-means rounds before snapping
constexpr int kSnappedRounds = 8;   // and on DAC steps
constexpr int kDedupeTries = 16;    // re-seeds of colours that snapped together
constexpr int kSweeps = 8;          // refinement sweeps over the picture, at most
constexpr float kDiffusion = 0.8f;  // share of the error passed on
constexpr int kRefits = 4;          // palette refits after dithering, at most
constexpr float kSharpness16 = 0.6f;
constexpr float kSharpness256 = 0.3f;

using Colour = std::array<float, 3>;

float srgbToLinear(float s) {
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float l) {
  l = std::clamp(l, 0.0f, 1.0f);
  return l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

float distance2(const Colour& x, const Colour& y) {
  const float d0 = x[0] - y[0], d1 = x[1] - y[1], d2 = x[2] - y[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

Colour shown(const DacColour& c) { return {dacShown(c[0]), dacShown(c[1]), dacShown(c[2])}; }

DacColour snap(const Colour& c) { return {dacStep(c[0]), dacStep(c[1]), dacStep(c[2])}; }

// Nearest-colour search: the colours sorted by green (the channel that
// varies most in most pictures), searched outwards from the pixel's green
// until the green distance alone exceeds the best match.
class NearestColour {
 public:
  explicit NearestColour(const std::vector<Colour>& colours) : colours_(colours) {
    order_.resize(colours.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
    std::stable_sort(order_.begin(), order_.end(),
                     [&](int x, int y) { return colours[static_cast<size_t>(x)][1] < colours[static_cast<size_t>(y)][1]; });
    for (int i : order_) greens_.push_back(colours[static_cast<size_t>(i)][1]);
  }

  // Index of the nearest colour (the lowest index among equals).
  size_t find(const Colour& c, float* bestDistance = nullptr) const {
    const size_t n = order_.size();
    size_t up = static_cast<size_t>(std::lower_bound(greens_.begin(), greens_.end(), c[1]) - greens_.begin());
    size_t down = up;  // candidates below: down - 1, down - 2, ...
    float best = INFINITY;
    size_t bestIndex = 0;
    auto consider = [&](size_t k) {
      const size_t i = static_cast<size_t>(order_[k]);
      const float d = distance2(colours_[i], c);
      if (d < best || (d == best && i < bestIndex)) best = d, bestIndex = i;
    };
    while (up < n || down > 0) {
      bool progressed = false;
      if (up < n) {
        const float dg = greens_[up] - c[1];
        if (dg * dg <= best) consider(up++), progressed = true;
        else up = n;
      }
      if (down > 0) {
        const float dg = c[1] - greens_[down - 1];
        if (dg * dg <= best) consider(--down), progressed = true;
        else down = 0;
      }
      if (!progressed) break;
    }
    if (bestDistance) *bestDistance = best;
    return bestIndex;
  }

 private:
  const std::vector<Colour>& colours_;
  std::vector<int> order_;
  std::vector<float> greens_;
};

struct Point {
  Colour colour;  // the mean of the pixels in one DAC-precision bin
  double weight;  // how many pixels
};

// Weighted sums of a set of points, from which its squared error follows.
struct Sums {
  double w = 0, c[3] = {0, 0, 0}, sq = 0;
  void add(const Point& p) {
    w += p.weight;
    for (int k = 0; k < 3; ++k) {
      c[k] += p.weight * p.colour[k];
      sq += p.weight * p.colour[k] * p.colour[k];
    }
  }
  void remove(const Sums& s) {
    w -= s.w, sq -= s.sq;
    for (int k = 0; k < 3; ++k) c[k] -= s.c[k];
  }
  double error() const {
    return w > 0 ? std::max(0.0, sq - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / w) : 0.0;
  }
  Colour mean() const {
    return {static_cast<float>(c[0] / w), static_cast<float>(c[1] / w), static_cast<float>(c[2] / w)};
  }
};

struct Box {
  size_t begin, end;
  Sums sums;
};

Sums sumOf(const std::vector<Point>& points, size_t begin, size_t end) {
  Sums s;
  for (size_t i = begin; i < end; ++i) s.add(points[i]);
  return s;
}

// Splits the box whose error is largest, along its widest channel, where
// the two halves' errors add up to the least.
std::vector<Colour> varianceCut(std::vector<Point>& points, int count) {
  std::vector<Box> boxes;
  boxes.push_back({0, points.size(), sumOf(points, 0, points.size())});
  while (static_cast<int>(boxes.size()) < count) {
    size_t worst = boxes.size();
    double worstError = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].begin >= 2 && boxes[i].sums.error() > worstError) {
        worstError = boxes[i].sums.error(), worst = i;
      }
    }
    if (worst == boxes.size()) break;
    const Box box = boxes[worst];
    int axis = 0;
    double widest = -1;
    for (int k = 0; k < 3; ++k) {
      double sq = 0;
      for (size_t i = box.begin; i < box.end; ++i) sq += points[i].weight * points[i].colour[k] * points[i].colour[k];
      const double spread = sq - box.sums.c[k] * box.sums.c[k] / box.sums.w;
      if (spread > widest) widest = spread, axis = k;
    }
    std::stable_sort(points.begin() + static_cast<long>(box.begin), points.begin() + static_cast<long>(box.end),
                     [axis](const Point& x, const Point& y) { return x.colour[static_cast<size_t>(axis)] < y.colour[static_cast<size_t>(axis)]; });
    Sums left;
    double best = INFINITY;
    size_t cut = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      left.add(points[i]);
      Sums right = box.sums;
      right.remove(left);
      const double e = left.error() + right.error();
      if (e < best) best = e, cut = i + 1;
    }
    boxes[worst] = {box.begin, cut, sumOf(points, box.begin, cut)};
    boxes.push_back({cut, box.end, sumOf(points, cut, box.end)});
  }
  std::vector<Colour> centres;
  for (const Box& box : boxes) centres.push_back(box.sums.mean());
  return centres;
}

// One Lloyd round: every point to its nearest centre, then each centre
// after `fixed` to the mean of its points (held to DAC steps if `onSteps`).
// A centre that serves nothing takes the point served worst. Returns the
// total squared error of the assignment.
double lloydRound(const std::vector<Point>& points, std::vector<Colour>& centres, size_t fixed, bool onSteps) {
  std::vector<Sums> sums(centres.size());
  double total = 0, worstError = -1;
  size_t worstPoint = 0;
  const NearestColour search(centres);
  for (size_t i = 0; i < points.size(); ++i) {
    float d = 0;
    const size_t k = search.find(points[i].colour, &d);
    sums[k].add(points[i]);
    total += points[i].weight * d;
    if (points[i].weight * d > worstError) worstError = points[i].weight * d, worstPoint = i;
  }
  for (size_t k = fixed; k < centres.size(); ++k) {
    if (sums[k].w <= 0) {
      centres[k] = points[worstPoint].colour;
      worstError = -1;  // one re-seed per round is enough to move on
    } else {
      centres[k] = sums[k].mean();
    }
    if (onSteps) centres[k] = shown(snap(centres[k]));
  }
  return total;
}

float luminance(const DacColour& c) {
  return 0.2126f * srgbToLinear(dacShown(c[0]) / 255.0f) + 0.7152f * srgbToLinear(dacShown(c[1]) / 255.0f) +
         0.0722f * srgbToLinear(dacShown(c[2]) / 255.0f);
}

}  // namespace

float dacShown(uint8_t step) { return static_cast<float>((step * 255 + 31) / 63); }

uint8_t dacStep(float value) {
  const long guess = std::clamp(std::lround(value * 63.0f / 255.0f), 0L, 63L);
  long best = guess;
  for (long s = std::max(0L, guess - 1); s <= std::min(63L, guess + 1); ++s) {
    if (std::abs(dacShown(static_cast<uint8_t>(s)) - value) < std::abs(dacShown(static_cast<uint8_t>(best)) - value)) best = s;
  }
  return static_cast<uint8_t>(best);
}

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

GammaImage toGamma(const LinearImage& image) {
  GammaImage out{image.width, image.height, std::vector<float>(image.rgb.size())};
  for (size_t i = 0; i < image.rgb.size(); ++i) out.rgb[i] = linearToSrgb(image.rgb[i]) * 255.0f;
  return out;
}

std::vector<DacColour> choosePalette(const GammaImage& image, int count, bool reserveBlack) {
  // Histogram at DAC precision, with the mean colour of each bin; an
  // ordered map keeps the order, and so the palette, the same on every run.
  std::map<uint32_t, Sums> bins;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  for (size_t i = 0; i < pixels; ++i) {
    const float* p = &image.rgb[i * 3];
    const uint32_t key = static_cast<uint32_t>(dacStep(p[0]) << 12 | dacStep(p[1]) << 6 | dacStep(p[2]));
    bins[key].add({{p[0], p[1], p[2]}, 1.0});
  }
  const size_t fixed = reserveBlack ? 1 : 0;
  const size_t free = static_cast<size_t>(count) - fixed;
  std::vector<DacColour> palette;
  if (reserveBlack) palette.push_back({0, 0, 0});
  if (bins.size() <= free) {
    // Every colour the screen can show of this picture has its own entry.
    for (const auto& bin : bins) {
      palette.push_back({static_cast<uint8_t>(bin.first >> 12), static_cast<uint8_t>((bin.first >> 6) & 63),
                         static_cast<uint8_t>(bin.first & 63)});
    }
  } else {
    std::vector<Point> points;
    points.reserve(bins.size());
    for (const auto& bin : bins) points.push_back({bin.second.mean(), bin.second.w});
    std::vector<Colour> centres;
    if (reserveBlack) centres.push_back({0, 0, 0});
    std::vector<Point> cutPoints = points;
    for (const Colour& c : varianceCut(cutPoints, static_cast<int>(free))) centres.push_back(c);
    double last = INFINITY;
    for (int round = 0; round < kFreeRounds; ++round) {
      const double error = lloydRound(points, centres, fixed, false);
      if (error >= last * 0.9995) break;
      last = error;
    }
    // On DAC steps: keep the best set seen; colours that snapped onto the
    // same step are moved to where the error is largest.
    for (size_t k = fixed; k < centres.size(); ++k) centres[k] = shown(snap(centres[k]));
    std::vector<Colour> best = centres;
    double bestError = INFINITY;
    for (int round = 0, tries = 0; round < kSnappedRounds; ++round) {
      const std::vector<Colour> before = centres;
      const double error = lloydRound(points, centres, fixed, true);
      if (error < bestError) bestError = error, best = before;
      bool duplicate = false;
      for (size_t k = fixed; k < centres.size() && tries < kDedupeTries; ++k) {
        for (size_t j = 0; j < k; ++j) {
          if (centres[j] == centres[k]) {
            duplicate = true;
            ++tries;
            // The point that the current set serves worst.
            const NearestColour search(centres);
            double worst = -1;
            for (const Point& p : points) {
              float d = 0;
              search.find(p.colour, &d);
              if (p.weight * d > worst) worst = p.weight * d, centres[k] = shown(snap(p.colour));
            }
            break;
          }
        }
      }
      if (!duplicate && centres == before) break;
    }
    for (size_t k = fixed; k < best.size(); ++k) palette.push_back(snap(best[k]));
  }
  std::stable_sort(palette.begin() + static_cast<long>(fixed), palette.end(),
                   [](const DacColour& x, const DacColour& y) { return luminance(x) < luminance(y); });
  palette.resize(static_cast<size_t>(count), DacColour{0, 0, 0});
  return palette;
}

namespace {

// Half-width of the kernel below; its weights beyond are under 2% of the
// centre's.
constexpr int kSpread = 4;

// How the eye (and a blurred comparison) sees an error image: blurred by a
// Gaussian of one pixel's standard deviation. The squared size of the
// blurred error changes, when one pixel's error changes, by the error
// image filtered with the blur's autocorrelation: a Gaussian of standard
// deviation sqrt(2), normalised as the blur's own weights make it.
std::array<float, (2 * kSpread + 1) * (2 * kSpread + 1)> autocorrelation() {
  std::array<float, (2 * kSpread + 1) * (2 * kSpread + 1)> a{};
  const double norm = 1.0 / (4.0 * M_PI);  // 1 / (2 pi (sqrt 2)^2)
  for (int dy = -kSpread; dy <= kSpread; ++dy) {
    for (int dx = -kSpread; dx <= kSpread; ++dx) {
      a[static_cast<size_t>((dy + kSpread) * (2 * kSpread + 1) + dx + kSpread)] =
          static_cast<float>(norm * std::exp(-(dx * dx + dy * dy) / 4.0));
    }
  }
  return a;
}

// Calls visit(j, w) for every pixel j within the autocorrelation's reach of
// (x, y) inside the picture, with its weight w.
template <typename Visit>
inline void forEachNeighbour(const std::array<float, (2 * kSpread + 1) * (2 * kSpread + 1)>& a, int width,
                             int height, int x, int y, Visit visit) {
  for (int dy = -kSpread; dy <= kSpread; ++dy) {
    const int yy = y + dy;
    if (yy < 0 || yy >= height) continue;
    for (int dx = -kSpread; dx <= kSpread; ++dx) {
      const int xx = x + dx;
      if (xx < 0 || xx >= width) continue;
      visit(static_cast<size_t>(yy) * width + xx,
            a[static_cast<size_t>((dy + kSpread) * (2 * kSpread + 1) + dx + kSpread)]);
    }
  }
}

// Moves pixels to other palette colours while that lowers
//   |blurred error|^2 + sharpness * |error|^2,
// the first term for what a viewer sees from a distance, the second for
// each pixel on its own. Each pixel goes to the colour nearest to the one
// that would minimise this with all other pixels held, which is exact for
// a quadratic; a few sweeps settle it. Returns the final value.
double refine(const GammaImage& image, const std::vector<Colour>& colours, float sharpness,
              std::vector<uint8_t>& indices) {
  const int width = image.width, height = image.height;
  const NearestColour search(colours);
  const auto a = autocorrelation();
  const float centre = a[static_cast<size_t>(kSpread * (2 * kSpread + 1) + kSpread)];
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<float> error(pixels * 3), filtered(pixels * 3, 0.0f);
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t k = 0; k < 3; ++k) error[i * 3 + k] = colours[indices[i]][k] - image.rgb[i * 3 + k];
  }
  auto spread = [&](int x, int y, const float* delta) {
    forEachNeighbour(a, width, height, x, y, [&](size_t j, float w) {
      float* f = &filtered[j * 3];
      f[0] += w * delta[0], f[1] += w * delta[1], f[2] += w * delta[2];
    });
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) spread(x, y, &error[(static_cast<size_t>(y) * width + x) * 3]);
  }
  const float scale = 1.0f / (centre + sharpness);
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    size_t changed = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        const Colour& now = colours[indices[i]];
        Colour ideal;
        for (size_t k = 0; k < 3; ++k) {
          ideal[k] = now[k] - (filtered[i * 3 + k] + sharpness * error[i * 3 + k]) * scale;
        }
        const size_t best = search.find(ideal);
        if (best == indices[i]) continue;
        float delta[3];
        for (size_t k = 0; k < 3; ++k) {
          delta[k] = colours[best][k] - now[k];
          error[i * 3 + k] += delta[k];
        }
        indices[i] = static_cast<uint8_t>(best);
        spread(x, y, delta);
        ++changed;
      }
    }
    if (changed == 0) break;
  }
  double total = 0;
  for (size_t i = 0; i < pixels * 3; ++i) total += error[i] * (filtered[i] + sharpness * error[i]);
  return total;
}

// The palette colours that minimise the same measure for the pixels'
// present choice of entries: a linear least-squares problem, since the
// error image is linear in the colours. Entries before `fixed` stay; an
// entry no pixel uses stays where it is. The result is held to DAC steps.
void refit(const GammaImage& image, const std::vector<uint8_t>& indices, float sharpness, size_t fixed,
           std::vector<Colour>& colours) {
  const int width = image.width, height = image.height;
  const size_t n = colours.size();
  const auto a = autocorrelation();
  std::vector<double> m(n * n, 0.0), rhs(n * 3, 0.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const size_t row = indices[i];
      double* r = &rhs[row * 3];
      forEachNeighbour(a, width, height, x, y, [&](size_t j, float w) {
        m[row * n + indices[j]] += w;
        for (size_t k = 0; k < 3; ++k) r[k] += w * image.rgb[j * 3 + k];
      });
      m[row * n + row] += sharpness;
      for (size_t k = 0; k < 3; ++k) r[k] += sharpness * image.rgb[i * 3 + k];
    }
  }
  // The free entries: M_ff P_f = R_f - M_fx P_x, with a small pull towards
  // the present colours so that rarely used entries stay well defined.
  const size_t free = n - fixed;
  std::vector<double> sys(free * free), b(free * 3);
  double diagonal = 0;
  for (size_t i = fixed; i < n; ++i) diagonal += m[i * n + i];
  const double pull = 1e-3 * diagonal / static_cast<double>(free) + 1e-9;
  for (size_t i = 0; i < free; ++i) {
    for (size_t j = 0; j < free; ++j) sys[i * free + j] = m[(i + fixed) * n + j + fixed];
    sys[i * free + i] += pull;
    for (size_t k = 0; k < 3; ++k) {
      double v = rhs[(i + fixed) * 3 + k] + pull * colours[i + fixed][k];
      for (size_t j = 0; j < fixed; ++j) v -= m[(i + fixed) * n + j] * colours[j][k];
      b[i * 3 + k] = v;
    }
  }
  // Cholesky: the matrix is symmetric and, with the pull, positive definite.
  for (size_t j = 0; j < free; ++j) {
    double d = sys[j * free + j];
    for (size_t k = 0; k < j; ++k) d -= sys[j * free + k] * sys[j * free + k];
    if (d <= 0) return;  // numerically unsound: keep the colours as they are
    d = std::sqrt(d);
    sys[j * free + j] = d;
    for (size_t i = j + 1; i < free; ++i) {
      double v = sys[i * free + j];
      for (size_t k = 0; k < j; ++k) v -= sys[i * free + k] * sys[j * free + k];
      sys[i * free + j] = v / d;
    }
  }
  for (size_t c = 0; c < 3; ++c) {
    std::vector<double> z(free);
    for (size_t i = 0; i < free; ++i) {
      double v = b[i * 3 + c];
      for (size_t k = 0; k < i; ++k) v -= sys[i * free + k] * z[k];
      z[i] = v / sys[i * free + i];
    }
    for (size_t i = free; i-- > 0;) {
      double v = z[i];
      for (size_t k = i + 1; k < free; ++k) v -= sys[k * free + i] * z[k];
      z[i] = v / sys[i * free + i];
    }
    for (size_t i = 0; i < free; ++i) {
      colours[i + fixed][c] = dacShown(dacStep(static_cast<float>(std::clamp(z[i], 0.0, 255.0))));
    }
  }
}

// Floyd-Steinberg error diffusion, serpentine, of part of the error: a
// start for the refinement above that is near where it ends, so that few
// sweeps are needed.
std::vector<uint8_t> diffuse(const GammaImage& image, const std::vector<Colour>& colours) {
  const int width = image.width, height = image.height;
  const NearestColour search(colours);
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  // Error rows: the current one and the next, with a guard cell each side.
  const size_t rowFloats = static_cast<size_t>(width + 2) * 3;
  std::vector<float> errors(rowFloats * 2, 0.0f);
  for (int y = 0; y < height; ++y) {
    const bool leftToRight = y % 2 == 0;
    const int dir = leftToRight ? 1 : -1;
    float* current = &errors[static_cast<size_t>(y % 2) * rowFloats];
    float* next = &errors[static_cast<size_t>((y + 1) % 2) * rowFloats];
    std::fill(next, next + rowFloats, 0.0f);
    for (int i = 0; i < width; ++i) {
      const int x = leftToRight ? i : width - 1 - i;
      const float* source = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
      Colour target;
      for (size_t k = 0; k < 3; ++k) {
        target[k] = std::clamp(source[k] + current[static_cast<size_t>(x + 1) * 3 + k], 0.0f, 255.0f);
      }
      const size_t chosen = search.find(target);
      indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(chosen);
      for (size_t k = 0; k < 3; ++k) {
        const float error = (target[k] - colours[chosen][k]) * kDiffusion;
        current[static_cast<size_t>(x + 1 + dir) * 3 + k] += error * (7.0f / 16);
        next[static_cast<size_t>(x + 1 - dir) * 3 + k] += error * (3.0f / 16);
        next[static_cast<size_t>(x + 1) * 3 + k] += error * (5.0f / 16);
        next[static_cast<size_t>(x + 1 + dir) * 3 + k] += error * (1.0f / 16);
      }
    }
  }
  return indices;
}

// How much each pixel's own error counts beside the blurred error (whose
// centre weight is 1 / 4 pi, about 0.08). Measured on photos, gradients and
// drawings: 16 colours need it higher, or dithering noise costs more than
// the smoother blur gains; 256 colours lower, or gradients band.
float sharpnessFor(size_t colours) { return colours <= 16 ? kSharpness16 : kSharpness256; }

}  // namespace

Quantized quantize(const GammaImage& image, int count, bool reserveBlack) {
  Quantized best;
  best.palette = choosePalette(image, count, reserveBlack);
  std::vector<Colour> colours;
  for (const DacColour& c : best.palette) colours.push_back(shown(c));
  const float sharpness = sharpnessFor(best.palette.size());
  best.indices = diffuse(image, colours);
  double bestValue = refine(image, colours, sharpness, best.indices);
  std::vector<uint8_t> indices = best.indices;
  const size_t fixed = reserveBlack ? 1 : 0;
  for (int round = 0; round < kRefits && bestValue > 0; ++round) {
    refit(image, indices, sharpness, fixed, colours);
    const double value = refine(image, colours, sharpness, indices);
    if (value >= bestValue) break;
    bestValue = value;
    best.indices = indices;
    for (size_t k = 0; k < colours.size(); ++k) {
      best.palette[k] = {dacStep(colours[k][0]), dacStep(colours[k][1]), dacStep(colours[k][2])};
    }
  }
  // Darkest first, as choosePalette gives it; the indices follow.
  std::vector<uint8_t> order(best.palette.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint8_t>(i);
  std::stable_sort(order.begin() + static_cast<long>(fixed), order.end(), [&](uint8_t x, uint8_t y) {
    return luminance(best.palette[x]) < luminance(best.palette[y]);
  });
  std::vector<uint8_t> rank(order.size());
  std::vector<DacColour> sorted(order.size());
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<uint8_t>(i), sorted[i] = best.palette[order[i]];
  best.palette = sorted;
  for (uint8_t& i : best.indices) i = rank[i];
  return best;
}

}  // namespace sfx::pack
