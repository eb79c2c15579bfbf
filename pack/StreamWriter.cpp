// Streams into the output. The scramble key and the XOR come from the
// program's own stream adapters, so writer and reader cannot drift apart.
#include "pack/StreamWriter.h"

#include <algorithm>

#include "engine/StreamAdapters.h"

namespace sfx::pack {

// When compressing, the encoder's output comes back through emit(); stored streams go from write()
// straight to emit(). So plain_ counts bytes before encoding and written_ counts them after.
StreamWriter::StreamWriter(OutputFile& out, bool compressed, int level) : out_(out) {
  if (compressed) {
    EncoderOptions options;
    options.level = level;
    encoder_ = std::make_unique<StreamEncoder>(
        options, [this](const uint8_t* bytes, size_t count) { emit(bytes, count); });
  }
}

void StreamWriter::write(const uint8_t* bytes, size_t count) {
  plain_ += count;
  if (encoder_) {
    encoder_->write(bytes, count);
  } else {
    emit(bytes, count);
  }
}

void StreamWriter::finish() {
  if (encoder_) encoder_->finish();
}

void StreamWriter::emit(const uint8_t* bytes, size_t count) {
  out_.write(bytes, count, [this](uint8_t* piece, size_t n) {
    // Each piece is scrambled from key phase written_ mod 4 before written_ advances. After 6
    // bytes the next piece starts at phase 2, so the key runs on unbroken.
    scrambleBytes(piece, static_cast<uint32_t>(n), static_cast<uint32_t>(written_ & 3));
    written_ += n;
  });
}

std::vector<uint8_t> scrambledStream(const std::vector<uint8_t>& plain, int level) {
  std::vector<uint8_t> stream = encodeStream(plain, level);
  scrambleBytes(stream.data(), static_cast<uint32_t>(stream.size()), 0);
  return stream;
}

void deltaEncodeInPlace(uint8_t* bytes, size_t count, uint8_t& state) {
  uint8_t previous = state;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t plain = bytes[i];
    // From state 0, the bytes 10, 12, 9 become 10, 2, 253 and state ends as 9, so the next call
    // continues across the boundary.
    bytes[i] = static_cast<uint8_t>(plain - previous);
    previous = plain;
  }
  state = previous;
}

}  // namespace sfx::pack
