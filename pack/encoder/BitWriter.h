// Writes the compressed stream's bits: fields least significant bit first,
// Huffman codes most significant bit first, bytes filled from bit 0.
//
// Bits gather in a 64-bit accumulator that holds fewer than 32 pending bits
// between calls, so any field of up to 32 bits fits in one step; whole
// 32-bit groups move to the byte buffer as little-endian bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
      if (size_ + 4 > bytes_.size()) grow();
      const uint32_t word = static_cast<uint32_t>(accumulator_);
      uint8_t* p = bytes_.data() + size_;
      p[0] = static_cast<uint8_t>(word);
      p[1] = static_cast<uint8_t>(word >> 8);
      p[2] = static_cast<uint8_t>(word >> 16);
      p[3] = static_cast<uint8_t>(word >> 24);
      size_ += 4;
      accumulator_ >>= 32;
      count_ -= 32;
    }
  }
  // A code of `length` bits, most significant bit first.
  void putCode(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    putField(reversed, length);
  }
  void putBit(uint32_t bit) { putField(bit & 1, 1); }

  // Bulk writing: a copy of the writer's state in locals that nothing else
  // can alias, with room made in advance, so a field is a shift and an or,
  // and `flush` stores whole bytes without a branch. Between flushes the
  // fields may add up to 56 bits. The writer must not be used until `end`.
  class Burst {
   public:
    // `value` must have no bits set above the lowest `bits`: at most 49
    // (56 less the 7 a flush may leave).
    void put64(uint64_t value, uint64_t bits) {
      accumulator_ |= value << count_;
      count_ += bits;
    }
    // The same for up to 32 bits.
    void put(uint32_t value, int bits) { put64(value, static_cast<uint64_t>(bits)); }
    void flush() {
      std::memcpy(p_, &accumulator_, 8);  // little-endian: the low bits first
      p_ += count_ >> 3;
      accumulator_ >>= count_ & ~uint64_t{7};  // at most 56: fewer than 64 bits are ever pending
      count_ &= 7;
    }

   private:
    friend class BitWriter;
    uint64_t accumulator_;
    uint64_t count_;  // unsigned and 64-bit, so a flush needs no widening
    uint8_t* p_;
  };
  static_assert(std::endian::native == std::endian::little);
  // Room for `maxBytes` more bytes of fields.
  Burst begin(size_t maxBytes) {
    if (size_ + maxBytes + 16 > bytes_.size()) {
      bytes_.resize(std::max(size_ + maxBytes + 16, 2 * bytes_.size()));
    }
    Burst b;
    b.accumulator_ = accumulator_;
    b.count_ = static_cast<uint64_t>(count_);
    b.p_ = bytes_.data() + size_;
    b.flush();
    return b;
  }
  void end(Burst& b) {
    b.flush();
    accumulator_ = b.accumulator_;
    count_ = static_cast<int>(b.count_);
    size_ = static_cast<size_t>(b.p_ - bytes_.data());
  }
  uint64_t bitCount() const { return (taken_ + size_) * 8 + static_cast<uint64_t>(count_); }
  // Pads the last byte with zero bits and returns everything written.
  std::vector<uint8_t> finish() {
    if (count_ % 8) putField(0, 8 - count_ % 8);
    drain();
    bytes_.resize(size_);
    taken_ += size_;
    size_ = 0;
    return std::move(bytes_);
  }
  // Hands the whole bytes written so far to `sink(bytes, count)` (for
  // streaming output) and drops them; the bits of a partly filled byte
  // stay.
  template <typename Sink>
  void drainWholeBytes(Sink&& sink) {
    drain();
    if (size_ > 0) sink(bytes_.data(), size_);
    taken_ += size_;
    size_ = 0;
  }

 private:
  // The byte buffer grows ahead of the bytes written (`size_` of them are
  // real), so a field costs no size check beyond one comparison.
  void grow() { bytes_.resize(bytes_.size() < 4096 ? 4096 : 2 * bytes_.size()); }
  void drain() {
    while (count_ >= 8) {
      if (size_ + 1 > bytes_.size()) grow();
      bytes_[size_++] = static_cast<uint8_t>(accumulator_);
      accumulator_ >>= 8;
      count_ -= 8;
    }
  }
  std::vector<uint8_t> bytes_;
  size_t size_ = 0;
  uint64_t taken_ = 0;  // bytes handed out by drainWholeBytes
  uint64_t accumulator_ = 0;
  int count_ = 0;
};

}  // namespace sfx::pack
