// The stream encoder: turns bytes into the compressed stream format that the
// program's engine reads (unscrambled; the container writer scrambles).
//
// It streams: memory stays bounded whatever the input's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sfx::pack {

struct EncoderOptions {
  int level = 6;  // 1 (fastest) to 9 (smallest)
};

class StreamEncoder {
 public:
  using Sink = std::function<void(const uint8_t* bytes, size_t count)>;
  StreamEncoder(const EncoderOptions& options, Sink sink);
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  void write(const uint8_t* data, size_t size);
  // Ends the stream (end bit 1) and flushes everything to the sink.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Convenience for small inputs: the whole stream at once.
std::vector<uint8_t> encodeStream(const uint8_t* data, size_t size, int level = 6);
inline std::vector<uint8_t> encodeStream(const std::vector<uint8_t>& data, int level = 6) {
  return encodeStream(data.data(), data.size(), level);
}

}  // namespace sfx::pack
