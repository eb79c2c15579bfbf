// Writes the compressed stream's bits: fields least significant bit first,
// Huffman codes most significant bit first, bytes filled from bit 0.
#pragma once

#include <cstdint>
#include <vector>

namespace sfx::pack {

class BitWriter {
 public:
  // An n-bit field (n = 0 to 32), least significant bit first.
  void putField(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) putBit((value >> i) & 1);
  }
  // A code of `length` bits, most significant bit first.
  void putCode(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) putBit((code >> i) & 1);
  }
  void putBit(uint32_t bit) {
    accumulator_ |= static_cast<uint64_t>(bit & 1) << count_;
    if (++count_ == 64) drain();
  }
  uint64_t bitCount() const { return total_ + count_; }
  // Pads the last byte with zero bits and returns everything written.
  std::vector<uint8_t> finish() {
    while (count_ % 8) putBit(0);
    drain();
    return std::move(bytes_);
  }
  // Takes the whole bytes written so far (for streaming output); the bits of
  // a partly filled byte stay.
  std::vector<uint8_t> takeWholeBytes() {
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(accumulator_));
      accumulator_ >>= 8;
      count_ -= 8;
      total_ += 8;
    }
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
