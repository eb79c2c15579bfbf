// Top-down splitting: a segment is cut at the point that minimises the
// estimated size of its two halves, and the halves are split in turn, as
// long as the exact sizes (real codes and tables) confirm the gain. The
// estimate is the entropy of the counts plus a table cost per used symbol;
// counts of any segment come from prefix sums over fixed-size units, so one
// estimate costs one pass over the two alphabets.
#include "pack/encoder/BlockSplitter.h"

#include <cmath>
#include <cstdint>

#include "pack/encoder/BlockWriter.h"

namespace sfx::pack {
namespace {

constexpr int kSymbols = kMainSymbols + kLengthSymbols;
constexpr uint32_t kTableSize = 1u << 16;

// f * log2(f), looked up for the common small counts.
double fLog2F(uint32_t f) {
  static const std::vector<float> table = [] {
    std::vector<float> t(kTableSize);
    for (uint32_t i = 1; i < kTableSize; ++i) t[i] = static_cast<float>(i * std::log2(double(i)));
    return t;
  }();
  return f < kTableSize ? table[f] : f * std::log2(static_cast<double>(f));
}

class Splitter {
 public:
  Splitter(const LzItem* items, size_t count, size_t granularity)
      : items_(items), count_(count), granularity_(granularity) {
    units_ = (count + granularity - 1) / granularity;
    prefix_.assign((units_ + 1) * kSymbols, 0);
    extra_.assign(units_ + 1, 0);
    for (size_t u = 0; u < units_; ++u) {
      uint32_t* row = &prefix_[(u + 1) * kSymbols];
      const uint32_t* before = &prefix_[u * kSymbols];
      for (int s = 0; s < kSymbols; ++s) row[s] = before[s];
      uint64_t extra = extra_[u];
      const size_t end = std::min(count, (u + 1) * granularity);
      for (size_t i = u * granularity; i < end; ++i) {
        const LzItem& item = items[i];
        if (item.isLiteral()) {
          ++row[item.distance];
        } else {
          const uint32_t slot = distanceSlot(item.distance);
          ++row[256 + slot];
          ++row[kMainSymbols + item.length - kMinMatch];
          extra += slotExtraBits(slot);
        }
      }
      extra_[u + 1] = extra;
    }
  }

  std::vector<size_t> run(bool refine) {
    std::vector<size_t> bounds = {0};
    split(0, units_, exact(0, units_), bounds);
    if (refine) {
      for (int round = 0; round < 2 && refineBounds(bounds); ++round) {
      }
    }
    std::vector<size_t> ends;
    for (size_t i = 1; i < bounds.size(); ++i) ends.push_back(std::min(count_, bounds[i] * granularity_));
    return ends;
  }

  // Entropy estimate of units [a, b) in bits, with a rough table cost.
  double estimate(size_t a, size_t b) const {
    const uint32_t* hi = &prefix_[b * kSymbols];
    const uint32_t* lo = &prefix_[a * kSymbols];
    double bits = static_cast<double>(extra_[b] - extra_[a]) + 40;
    for (int part = 0; part < 2; ++part) {
      const int from = part == 0 ? 0 : kMainSymbols;
      const int to = part == 0 ? kMainSymbols : kSymbols;
      double total = part == 0 ? 1 : 0;  // the end-of-block mark
      double sum = 0;
      int used = 0;
      for (int s = from; s < to; ++s) {
        const uint32_t f = hi[s] - lo[s];
        if (f == 0) continue;
        total += f;
        sum += fLog2F(f);
        ++used;
      }
      if (total > 0) bits += fLog2F(static_cast<uint32_t>(total)) - sum;
      bits += used * 2.0;
    }
    return bits;
  }

  uint64_t exact(size_t a, size_t b) const {
    SymbolCounts counts;
    const uint32_t* hi = &prefix_[b * kSymbols];
    const uint32_t* lo = &prefix_[a * kSymbols];
    for (int s = 0; s < kMainSymbols; ++s) counts.main[s] = hi[s] - lo[s];
    for (int s = 0; s < kLengthSymbols; ++s) {
      counts.length[s] = hi[kMainSymbols + s] - lo[kMainSymbols + s];
    }
    counts.extraBits = extra_[b] - extra_[a];
    return blockBits(counts);
  }

  // The cut in (a, b) with the smallest estimate, or 0 when none beats the
  // estimate of [a, b) whole.
  size_t bestCut(size_t a, size_t b) const {
    size_t best = 0;
    if (b - a >= 2) {
      double bestBits = estimate(a, b);
      for (size_t c = a + 1; c < b; ++c) {
        const double bits = estimate(a, c) + estimate(c, b);
        if (bits < bestBits) bestBits = bits, best = c;
      }
    }
    return best;
  }

  // Splits units [a, b), whose exact size as one block is `bits`, appending
  // the ends of its blocks to `bounds`.
  void split(size_t a, size_t b, uint64_t bits, std::vector<size_t>& bounds) {
    const size_t cut = bestCut(a, b);
    if (cut != 0) {
      const uint64_t left = exact(a, cut), right = exact(cut, b);
      if (left + right < bits) {
        split(a, cut, left, bounds);
        split(cut, b, right, bounds);
        return;
      }
    }
    bounds.push_back(b);
  }

  // Top-down cutting fixes each cut before its neighbours exist; this moves
  // each inner bound to the best place between its neighbours, or drops it,
  // when the exact sizes agree. Returns whether anything changed.
  bool refineBounds(std::vector<size_t>& bounds) const {
    bool changed = false;
    for (size_t i = 1; i + 1 < bounds.size(); ++i) {
      const size_t a = bounds[i - 1], b = bounds[i], e = bounds[i + 1];
      const uint64_t now = exact(a, b) + exact(b, e);
      const uint64_t merged = exact(a, e);
      const size_t cut = bestCut(a, e);
      const uint64_t moved = cut != 0 && cut != b ? exact(a, cut) + exact(cut, e) : UINT64_MAX;
      if (merged <= now && merged <= moved) {
        bounds.erase(bounds.begin() + static_cast<std::ptrdiff_t>(i));
        --i;
        changed = true;
      } else if (moved < now) {
        bounds[i] = cut;
        changed = true;
      }
    }
    return changed;
  }

  const LzItem* items_;
  size_t count_;
  size_t granularity_;
  size_t units_;
  std::vector<uint32_t> prefix_;
  std::vector<uint64_t> extra_;
};

}  // namespace

std::vector<size_t> splitBlocks(const LzItem* items, size_t count, size_t granularity,
                                bool refine) {
  if (count == 0) return {0};
  return Splitter(items, count, granularity).run(refine);
}

}  // namespace sfx::pack
