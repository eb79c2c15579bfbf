// Reads back what a BitWriter wrote, for checking exact bit layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx::pack::test {

// Reads bits least significant first within each byte; reading past the end yields zeros, so the
// reader never fails.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t bit() {
    const uint32_t b = position_ / 8 < bytes_.size() ? (bytes_[position_ / 8] >> (position_ % 8)) & 1 : 0;
    ++position_;
    return b;
  }
  uint32_t field(int bits) {
    uint32_t v = 0;
    // Fields come low bit first: the bits 1, 1, 0 give 3 here.
    for (int i = 0; i < bits; ++i) v |= bit() << i;
    return v;
  }
  uint32_t code(int length) {
    uint32_t v = 0;
    // Codes come high bit first: the same bits 1, 1, 0 give 6.
    for (int i = 0; i < length; ++i) v = (v << 1) | bit();
    return v;
  }
  void skip(size_t bits) { position_ += bits; }
  size_t position() const { return position_; }

 private:
  // Held by reference, so the vector must outlive the reader.
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

}  // namespace sfx::pack::test
