// Length of the common prefix of two byte runs, eight bytes per step. The
// callers' buffers have at least 8 bytes of slack behind their data, so the
// last step may read past `limit` (the result is still cut at `limit`).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sfx::pack {

// From `from` on, where the runs are known to agree up to `from` (below
// `limit`); `aAbove` tells whether `a` holds the greater byte where the runs
// first differ (0 when they agree up to `limit`), taken from the words
// already compared rather than loaded again.
inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit,
                            uint32_t& aAbove) {
  uint32_t length = from;
  for (;;) {
    uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    const uint64_t diff = x ^ y;
    if (diff != 0) {
      const uint32_t shift = static_cast<uint32_t>(std::countr_zero(diff)) & ~7u;
      length += shift >> 3;
      aAbove = ((x >> shift) & 0xFF) > ((y >> shift) & 0xFF);
      break;
    }
    length += 8;
    if (length >= limit) {
      aAbove = 0;
      break;
    }
  }
  return length < limit ? length : limit;
}

inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t aAbove;  // unused: dropped once inlined
  return limit == 0 ? 0 : matchLength(a, b, 0, limit, aAbove);
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace sfx::pack
