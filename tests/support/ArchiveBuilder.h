// A small in-memory assembler of self-extracting files for tests: an MZ stub
// of a chosen load-image size, the header, a data stream and a directory
// stream, and raw trailing bytes. Every field can be set to anything, so
// malformed archives are as easy to make as exact ones; the real writer is
// sfx86-pack, this is only a fixture.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "container/Format.h"

namespace sfx::test {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text);
// `n` bytes that differ from their neighbours and from `seed`'s other runs.
Bytes patternBytes(size_t n, uint8_t seed = 1);

DirectoryRecord directoryEntry(const std::string& name, uint16_t parentOffset = kTopLevel);
DirectoryRecord fileEntry(const std::string& name, uint32_t length,
                          uint16_t parentOffset = kTopLevel, uint32_t prefixLength = 0);
// Copies up to 13 bytes of `name` into the name field, without adding a NUL
// when it fills the field.
void setName(DirectoryRecord& record, const std::string& name);
Bytes recordBytes(const std::vector<DirectoryRecord>& records);

// The MZ stub: "MZ", bytes in the last page, page count, padded to the load
// image's size (at least the 6 bytes of the fields).
Bytes mzStub(uint16_t pages, uint16_t lastPageBytes);

struct ArchiveBuilder {
  uint16_t pages = 3;
  uint16_t lastPageBytes = 100;  // load image of 1,124 bytes
  uint8_t magic[4] = {'Y', 'R', 'M', '>'};
  uint8_t version = kPrefixVersion;
  uint8_t method = 0;
  // Default: right behind the data stream.
  std::optional<uint32_t> directoryOffset;

  std::vector<DirectoryRecord> records;
  // The plain solid stream: the builder applies the delta coding when the
  // method asks for it and compresses unless the method is stored.
  Bytes data;
  // Used instead of `records` when set: the unpacked directory as it stands.
  std::optional<Bytes> directoryBytes;
  // Used as they stand (before scrambling) instead of the encoded streams.
  std::optional<Bytes> dataStream;
  std::optional<Bytes> directoryStream;
  Bytes trailing;

  // A directory record; returns its PathPool offset.
  uint16_t addDirectory(const std::string& name, uint16_t parentOffset = kTopLevel);
  // A file record and its stream bytes (all but the first `prefixLength`).
  DirectoryRecord& addFile(const std::string& name, const Bytes& contents,
                           uint16_t parentOffset = kTopLevel, uint32_t prefixLength = 0);

  Bytes build() const;
  uint32_t loadImageSize() const;

 private:
  bool usesRealStub() const;

  uint32_t poolNext_ = 0;
  std::map<uint16_t, std::string> pool_;  // full paths by PathPool offset
};

// The stream form of `plain` (compressed by the writer's encoder).
Bytes compressedStream(const Bytes& plain);
// Byte differences of a whole stream, as the delta flag stores it.
Bytes deltaEncoded(const Bytes& plain);

}  // namespace sfx::test
