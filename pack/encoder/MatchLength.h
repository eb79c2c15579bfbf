// Length of the common prefix of two byte runs, eight bytes per step. The
// callers' buffers have at least 8 bytes of slack behind their data, so the
// last step may read past `limit` (the result is still cut at `limit`).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sfx::pack {

inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t length = 0;
  while (length < limit) {
    uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    const uint64_t diff = x ^ y;
    if (diff != 0) {
      length += static_cast<uint32_t>(std::countr_zero(diff)) >> 3;
      return length < limit ? length : limit;
    }
    length += 8;
  }
  return limit;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace sfx::pack
