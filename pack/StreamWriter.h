// One scrambled stream of the archive going into the output: compressed by
// the stream encoder, or stored as it is (the data stream's stored method).
// Scrambling starts at key phase 0 with the stream's first byte, as the
// program's reader expects for every stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/OutputFile.h"
#include "pack/encoder/Encoder.h"

namespace sfx::pack {

class StreamWriter {
 public:
  StreamWriter(OutputFile& out, bool compressed, int level);
  void write(const uint8_t* bytes, size_t count);
  void finish();
  uint64_t plainBytes() const { return plain_; }
  uint64_t writtenBytes() const { return written_; }

 private:
  void emit(const uint8_t* bytes, size_t count);

  OutputFile& out_;
  std::unique_ptr<StreamEncoder> encoder_;
  uint64_t plain_ = 0;
  uint64_t written_ = 0;  // also the key phase of the next byte
};

// A whole small stream (directory, comment), compressed and scrambled.
std::vector<uint8_t> scrambledStream(const std::vector<uint8_t>& plain, int level);

// The delta filter's coding: each byte becomes its difference from the
// byte before it in the stream (modulo 256); `state` is that byte, 0 at
// the stream's start.
void deltaEncodeInPlace(uint8_t* bytes, size_t count, uint8_t& state);

}  // namespace sfx::pack
