// Byte helpers for the core.
//
// The core is also built freestanding for real-mode DOS, where no C library
// headers can be assumed; these wrappers use the compiler builtins (which the
// DOS build backs with its own memcpy/memset) and spell out the archive's
// little-endian field order in one place.
#pragma once

#include <stdint.h>

namespace sfx {

inline void copyBytes(void* to, const void* from, uint32_t count) {
  __builtin_memmove(to, from, count);
}

inline void fillBytes(void* to, uint8_t value, uint32_t count) {
  __builtin_memset(to, value, count);
}

inline bool sameBytes(const void* a, const void* b, uint32_t count) {
  return __builtin_memcmp(a, b, count) == 0;
}

inline uint16_t loadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t loadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void storeLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void storeLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Length of a NUL-terminated string, looking at no more than `limit` bytes.
inline uint16_t boundedLength(const char* s, uint16_t limit) {
  uint16_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

}  // namespace sfx
