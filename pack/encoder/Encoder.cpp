// Placeholder until the encoder lands.
#include "pack/encoder/Encoder.h"

namespace sfx::pack {

struct StreamEncoder::Impl {};
StreamEncoder::StreamEncoder(const EncoderOptions&, Sink) : impl_(new Impl) {}
StreamEncoder::~StreamEncoder() = default;
void StreamEncoder::write(const uint8_t*, size_t) {}
void StreamEncoder::finish() {}
std::vector<uint8_t> encodeStream(const uint8_t*, size_t, int) { return {}; }

}  // namespace sfx::pack
