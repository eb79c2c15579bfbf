// Writes the compressed stream's bits: fields least significant bit first,
// Huffman codes most significant bit first, bytes filled from bit 0.
//
// Bits gather in a 64-bit accumulator that holds fewer than 32 pending bits
// between calls, so any field of up to 32 bits fits in one step; whole
// 32-bit groups move to the byte buffer as little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx::pack {

class BitWriter {
 public:
  // An n-bit field (n = 0 to 32), least significant bit first.
  void putField(uint32_t value, int bits) {
    if (bits == 0) return;
    const uint64_t v = bits >= 32 ? value : (value & ((uint32_t{1} << bits) - 1));
    accumulator_ |= v << count_;
    count_ += bits;
    if (count_ >= 32) {
      const uint32_t word = static_cast<uint32_t>(accumulator_);
      bytes_.push_back(static_cast<uint8_t>(word));
      bytes_.push_back(static_cast<uint8_t>(word >> 8));
      bytes_.push_back(static_cast<uint8_t>(word >> 16));
      bytes_.push_back(static_cast<uint8_t>(word >> 24));
      accumulator_ >>= 32;
      count_ -= 32;
      total_ += 32;
    }
  }
  // A code of `length` bits, most significant bit first.
  void putCode(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    putField(reversed, length);
  }
  void putBit(uint32_t bit) { putField(bit & 1, 1); }
  uint64_t bitCount() const { return total_ + count_; }
  // Pads the last byte with zero bits and returns everything written.
  std::vector<uint8_t> finish() {
    if (count_ % 8) putField(0, 8 - count_ % 8);
    drain();
    return std::move(bytes_);
  }
  // Takes the whole bytes written so far (for streaming output); the bits of
  // a partly filled byte stay.
  std::vector<uint8_t> takeWholeBytes() {
    drain();
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
  }

 private:
  void drain() {
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(accumulator_));
      accumulator_ >>= 8;
      count_ -= 8;
      total_ += 8;
    }
  }
  std::vector<uint8_t> bytes_;
  uint64_t accumulator_ = 0;
  int count_ = 0;
  uint64_t total_ = 0;
};

}  // namespace sfx::pack
