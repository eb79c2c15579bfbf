// The archive being written: a temporary file in the target's folder that
// becomes the target by one rename once it is complete and on disk. Until
// then the target is untouched, and a failure (or an interrupt, with the
// handler installed) removes the temporary file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sfx::pack {

class OutputFile {
 public:
  // Creates the temporary file beside `target`; throws PackError.
  explicit OutputFile(const std::string& target);
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const uint8_t* bytes, size_t count);
  void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
  // Writes `bytes` and lets `change(piece, count)` rewrite them in place,
  // piece by piece in order, on their way out (a stream's scrambling): one
  // copy instead of one into a scratch buffer and one into the output's.
  template <typename Change>
  void write(const uint8_t* bytes, size_t count, Change&& change) {
    position_ += count;
    while (count > 0) {
      const size_t at = buffer_.size();
      const size_t n = std::min(count, kBufferSize - at);
      buffer_.insert(buffer_.end(), bytes, bytes + n);
      change(buffer_.data() + at, n);
      bytes += n;
      count -= n;
      if (buffer_.size() == kBufferSize) flush();
    }
  }
  uint64_t position() const { return position_; }
  // Overwrites bytes already written.
  void patch(uint64_t offset, const uint8_t* bytes, size_t count);
  // Reads back bytes already written; returns the count read.
  size_t readAt(uint64_t offset, uint8_t* bytes, size_t count);
  // Flushes, syncs, closes and renames onto the target.
  void commit();

  const std::string& temporaryPath() const { return temporaryPath_; }

 private:
  static constexpr size_t kBufferSize = size_t{1} << 20;
  void flush();
  void discard();

  std::string target_;
  std::string temporaryPath_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  uint64_t position_ = 0;
  bool committed_ = false;
};

// SIGINT, SIGTERM and SIGHUP remove the temporary file of the OutputFile
// that is open, then end the process as the signal would.
void installInterruptCleanup();

}  // namespace sfx::pack
