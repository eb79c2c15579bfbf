// Top-down splitting: a segment is cut at the point that minimises the
// estimated size of its two halves, and the halves are split in turn, as
// long as the exact sizes (real codes and tables) confirm the gain (or, for
// the fast levels, as long as the estimate promises a clear gain); the cuts
// may then be moved or dropped once their neighbours are known. The estimate
// is the entropy of the counts plus a table cost per used symbol. Counts are
// kept per unit of items, as prefix sums (any segment's counts at once) and
// as sparse lists (a cut moving one unit on updates only that unit's
// symbols), so scanning all cuts of a segment costs little more than
// reading its items.
#include "pack/encoder/BlockSplitter.h"

#include <cmath>
#include <cstdint>

#include "pack/encoder/BlockWriter.h"

namespace sfx::pack {
namespace {

constexpr int kSymbols = kMainSymbols + kLengthSymbols;
constexpr uint32_t kTableSize = 1u << 16;

// f * log2(f), looked up for the common small counts; the large ones (a
// code's total, asked for at every cut tried) in single precision, which
// is plenty for an estimate and several times cheaper.
struct FLog2FTable {
  float value[kTableSize];
  FLog2FTable() {
    value[0] = 0;
    for (uint32_t i = 1; i < kTableSize; ++i) value[i] = static_cast<float>(i * std::log2(double(i)));
  }
};
const FLog2FTable kFLog2F;

inline double fLog2F(uint32_t f) {
  if (f < kTableSize) return kFLog2F.value[f];
  const float x = static_cast<float>(f);
  return x * std::log2(x);
}

// The estimated size of a run of items, kept up to date as symbols are
// added and removed: the entropy of each code's counts, a table cost per
// used symbol and a fixed cost per block (extra fields are added apart).
struct Side {
  uint32_t count[kSymbols] = {};
  double sum[2] = {0, 0};     // sum of f log2 f per code
  uint64_t total[2] = {1, 0};  // the main code also sends the end-of-block mark
  int used[2] = {0, 0};

  void add(int s, int64_t delta) {
    if (delta == 0) return;
    const int code = s < kMainSymbols ? 0 : 1;
    const uint32_t before = count[s];
    const uint32_t after = static_cast<uint32_t>(before + delta);
    count[s] = after;
    sum[code] += fLog2F(after) - fLog2F(before);
    total[code] += static_cast<uint64_t>(delta);
    used[code] += (after != 0) - (before != 0);
  }
  double bits() const {
    double b = 40;
    for (int code = 0; code < 2; ++code) {
      b += fLog2F(static_cast<uint32_t>(total[code])) - sum[code] + used[code] * 2.0;
    }
    return b;
  }
};

struct UnitCount {
  uint16_t symbol;
  uint32_t count;
};

class Splitter {
 public:
  Splitter(const LzItem* items, size_t count, size_t granularity, const UnitCounts* given)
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
      if (given != nullptr) {
        // The extra fields' bits follow from the slots' counts.
        const uint32_t* unit = &given->dense[u * kSymbols];
        for (int s = 0; s < kSymbols; ++s) row[s] += unit[s];
        for (uint32_t slot = 2; slot < 16; ++slot) {
          extra += uint64_t{unit[256 + slot]} * slotExtraBits(slot);
        }
      } else {
        // Counted without a branch on the kind of item: a literal's length
        // count goes to a spare counter past the symbols.
        uint32_t unit[kSymbols + 1] = {};
        for (size_t i = u * granularity; i < end; ++i) {
          const LzItem item = items[i];
          const uint32_t match = matchMask(item);
          const uint32_t slot = distanceSlotFlat(item.distance);
          ++unit[(item.distance & ~match) | ((256 + slot) & match)];
          ++unit[(kSymbols & ~match) | ((kMainSymbols + item.length - kMinMatch) & match)];
          extra += slotExtraBitsFlat(slot) & match;
        }
        for (int s = 0; s < kSymbols; ++s) row[s] += unit[s];
      }
      extra_[u + 1] = extra;
      // The unit's own counts, sparse, for moving a cut one unit on.
      unitStart_.push_back(static_cast<uint32_t>(unitCounts_.size()));
      for (int s = 0; s < kSymbols; ++s) {
        if (row[s] != before[s]) unitCounts_.push_back({static_cast<uint16_t>(s), row[s] - before[s]});
      }
    }
    unitStart_.push_back(static_cast<uint32_t>(unitCounts_.size()));
  }

  std::vector<size_t> run(bool refine, bool confirm, std::vector<SymbolCounts>* counts) {
    confirm_ = confirm;
    std::vector<size_t> bounds = {0};
    split(0, units_, confirm ? exact(0, units_) : 0, bounds);
    if (refine) {
      for (int round = 0; round < 2 && refineBounds(bounds); ++round) {
      }
    }
    std::vector<size_t> ends;
    for (size_t i = 1; i < bounds.size(); ++i) ends.push_back(std::min(count_, bounds[i] * granularity_));
    if (counts != nullptr) {
      counts->resize(bounds.size() - 1);
      for (size_t i = 1; i < bounds.size(); ++i) countsOf(bounds[i - 1], bounds[i], (*counts)[i - 1]);
    }
    return ends;
  }

  void countsOf(size_t a, size_t b, SymbolCounts& counts) const {
    const uint32_t* hi = &prefix_[b * kSymbols];
    const uint32_t* lo = &prefix_[a * kSymbols];
    for (int s = 0; s < kMainSymbols; ++s) counts.main[s] = hi[s] - lo[s];
    for (int s = 0; s < kLengthSymbols; ++s) {
      counts.length[s] = hi[kMainSymbols + s] - lo[kMainSymbols + s];
    }
    counts.extraBits = extra_[b] - extra_[a];
  }

  uint64_t exact(size_t a, size_t b) const {
    SymbolCounts counts;
    countsOf(a, b, counts);
    return blockBits(counts);
  }

  // The cut in (a, b) with the smallest estimate, or 0 when none beats the
  // estimate of [a, b) whole. The cut moves one unit at a time, and only the
  // symbols of the unit it passes change their terms.
  size_t bestCut(size_t a, size_t b, double* gain = nullptr) const {
    if (b - a < 2) return 0;
    Side left, right;
    const uint32_t* hi = &prefix_[b * kSymbols];
    const uint32_t* lo = &prefix_[a * kSymbols];
    for (int s = 0; s < kSymbols; ++s) right.add(s, hi[s] - lo[s]);
    const double wholeBits = right.bits() + static_cast<double>(extra_[b] - extra_[a]);
    double bestBits = wholeBits;
    size_t best = 0;
    for (size_t c = a + 1; c < b; ++c) {
      for (uint32_t k = unitStart_[c - 1]; k < unitStart_[c]; ++k) {
        const UnitCount& u = unitCounts_[k];
        right.add(u.symbol, -static_cast<int64_t>(u.count));
        left.add(u.symbol, u.count);
      }
      const double bits = left.bits() + right.bits() + static_cast<double>(extra_[b] - extra_[a]);
      if (bits < bestBits) bestBits = bits, best = c;
    }
    if (gain != nullptr) *gain = wholeBits - bestBits;
    return best;
  }

  // Splits units [a, b), whose exact size as one block is `bits`, appending
  // the ends of its blocks to `bounds`.
  void split(size_t a, size_t b, uint64_t bits, std::vector<size_t>& bounds) {
    if (!confirm_) {
      double gain = 0;
      const size_t cut = bestCut(a, b, &gain);
      if (cut != 0 && gain > kMinEstimatedGain) {
        split(a, cut, 0, bounds);
        split(cut, b, 0, bounds);
      } else {
        bounds.push_back(b);
      }
      return;
    }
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

  // Without confirming, a cut must seem to save this many bits: the
  // estimate does not see the real tables' cost.
  static constexpr double kMinEstimatedGain = 256;
  bool confirm_ = true;
  const LzItem* items_;
  size_t count_;
  size_t granularity_;
  size_t units_;
  std::vector<uint32_t> prefix_;
  std::vector<uint64_t> extra_;
  std::vector<uint32_t> unitStart_;  // unit u's counts: unitCounts_[unitStart_[u]..[u+1])
  std::vector<UnitCount> unitCounts_;
};

}  // namespace

std::vector<size_t> splitBlocks(const LzItem* items, size_t count, size_t granularity,
                                bool refine, bool confirm, std::vector<SymbolCounts>* counts,
                                const UnitCounts* unitCounts) {
  if (count <= granularity) {  // nothing to cut (and {0} when empty)
    if (counts != nullptr) {
      counts->assign(1, SymbolCounts());
      (*counts)[0].add(items, count);
    }
    return {count};
  }
  return Splitter(items, count, granularity, unitCounts).run(refine, confirm, counts);
}

}  // namespace sfx::pack
