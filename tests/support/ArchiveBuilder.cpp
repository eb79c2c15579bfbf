/*
 * Builds whole self-extracting program images in memory for tests. Free helpers make the raw
 * parts: byte strings, directory records, an MZ stub padded to its load-image size, and
 * delta-coded and compressed streams. ArchiveBuilder::build joins them as stub, stored header,
 * data stream, directory stream and trailing bytes, with both streams scrambled, each from offset
 * 0. Records must be added in the order they should appear, because addDirectory hands out
 * PathPool offsets from a running counter and addFile appends its stream bytes to data in record
 * order.
 */
#include "support/ArchiveBuilder.h"

#include <algorithm>
#include <cstring>

#include "pack/Stub.h"
#include "pack/encoder/Encoder.h"
#include "engine/StreamAdapters.h"
#include "platform/Platform.h"
#include "support/Processes.h"

namespace sfx::test {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each step is a linear congruential update of which only the top byte is kept; seed only sets the
// starting state.
Bytes patternBytes(size_t n, uint8_t seed) {
  Bytes out(n);
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

void setName(DirectoryRecord& record, const std::string& name) {
  std::memset(record.name, 0, sizeof record.name);
  // Bytes are copied up to the field's size; a shorter name is zero-padded by the memset, while a
  // name as long as the field or longer gets no terminating zero.
  std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name));
}

DirectoryRecord directoryEntry(const std::string& name, uint16_t parentOffset) {
  DirectoryRecord r{};
  r.parentOffset = parentOffset;
  setName(r, name);
  r.attributes = kAttrDirectory;
  return r;
}

DirectoryRecord fileEntry(const std::string& name, uint32_t length, uint16_t parentOffset,
                          uint32_t prefixLength) {
  DirectoryRecord r{};
  r.prefixLength = prefixLength;
  r.parentOffset = parentOffset;
  setName(r, name);
  r.attributes = kAttrArchive;
  r.fileTime = 0x6000;  // 12:00:00
  r.fileDate = 0x5A21;  // 2025-01-01
  r.length = length;
  return r;
}

Bytes recordBytes(const std::vector<DirectoryRecord>& records) {
  Bytes out(records.size() * kDirectoryRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    storeDirectoryRecord(out.data() + i * kDirectoryRecordSize, records[i]);
  }
  return out;
}

Bytes mzStub(uint16_t pages, uint16_t lastPageBytes) {
  // lastPageBytes 0 means a full last page; the builder's defaults of 3 pages and 100 bytes give 2
  // * 512 + 100 = 1124.
  uint32_t size = lastPageBytes == 0 ? pages * 512u : (pages - 1u) * 512u + lastPageBytes;
  // The buffer is never shorter than the MZ fields, so the stores below stay in range even for a
  // stub of 0 pages and 0 bytes.
  Bytes out(std::max<uint32_t>(size, kMzFieldsSize), 0xCC);
  out[0] = 'M';
  out[1] = 'Z';
  storeLe16(out.data() + 2, lastPageBytes);
  storeLe16(out.data() + 4, pages);
  return out;
}

Bytes compressedStream(const Bytes& plain) { return pack::encodeStream(plain); }

// Each output byte is the difference from the previous plain byte modulo 256, the first taken
// against 0: {5, 3, 10} becomes {5, 254, 7}.
Bytes deltaEncoded(const Bytes& plain) {
  Bytes out(plain.size());
  uint8_t last = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    out[i] = static_cast<uint8_t>(plain[i] - last);
    last = plain[i];
  }
  return out;
}

uint16_t ArchiveBuilder::addDirectory(const std::string& name, uint16_t parentOffset) {
  // Full paths are kept by offset so that a child's path is built from its parent's; pool_.at
  // throws if parentOffset did not come from an earlier addDirectory.
  std::string full = parentOffset == kTopLevel ? name : pool_.at(parentOffset) + "\\" + name;
  uint16_t offset = static_cast<uint16_t>(poolNext_);
  pool_[offset] = full;
  // The next offset skips the path and one terminating byte: "A" goes at 0 and "A\B" at 2, and the
  // next one at 6.
  poolNext_ += static_cast<uint32_t>(full.size()) + 1;
  records.push_back(directoryEntry(name, parentOffset));
  return offset;
}

DirectoryRecord& ArchiveBuilder::addFile(const std::string& name, const Bytes& contents,
                                         uint16_t parentOffset, uint32_t prefixLength) {
  records.push_back(fileEntry(name, static_cast<uint32_t>(contents.size()), parentOffset,
                              prefixLength));
  // The record keeps the full length, but only the bytes behind prefixLength go into data; a
  // prefix longer than the contents adds nothing.
  data.insert(data.end(), contents.begin() + std::min<size_t>(prefixLength, contents.size()),
              contents.end());
  // The returned reference points into records, and the next push_back can invalidate it.
  return records.back();
}

// On DOS the stub must be a program that runs, so an archive with the
// default header fields gets the writer's default stub there instead.
bool ArchiveBuilder::usesRealStub() const {
  // The page fields are compared with those of a default-constructed builder, so any test that
  // sets them gets the bare MZ stub even on DOS.
  return runnerIsDos() && pages == ArchiveBuilder{}.pages && lastPageBytes == ArchiveBuilder{}.lastPageBytes;
}

uint32_t ArchiveBuilder::loadImageSize() const {
  if (usesRealStub()) return static_cast<uint32_t>(pack::defaultStub().size());
  return lastPageBytes == 0 ? pages * 512u : (pages - 1u) * 512u + lastPageBytes;
}

Bytes ArchiveBuilder::build() const {
  Bytes dataPart;
  if (dataStream) {
    dataPart = *dataStream;
  } else {
    // Delta coding comes before compression; a stored method takes the plain bytes, delta-coded or
    // not, as they are.
    Bytes plain = (method & kMethodDeltaFlag) ? deltaEncoded(data) : data;
    dataPart = (method & kMethodNumberMask) == kMethodStored ? plain : compressedStream(plain);
  }
  // directoryStream wins, then directoryBytes, then the records; the last two are compressed.
  Bytes directoryPart =
      directoryStream ? *directoryStream
                      : compressedStream(directoryBytes ? *directoryBytes : recordBytes(records));
  scrambleBytes(dataPart.data(), static_cast<uint32_t>(dataPart.size()), 0);
  scrambleBytes(directoryPart.data(), static_cast<uint32_t>(directoryPart.size()), 0);

  Bytes out = usesRealStub() ? pack::defaultStub() : mzStub(pages, lastPageBytes);
  ArchiveHeader header;
  std::memcpy(header.magic, magic, 4);
  header.version = version;
  header.method = method;
  // By default the offset counts from the header's start, so the directory sits right behind the
  // data stream.
  header.directoryOffset =
      directoryOffset.value_or(kArchiveHeaderSize + static_cast<uint32_t>(dataPart.size()));
  uint8_t headerBytes[kArchiveHeaderSize];
  storeArchiveHeader(headerBytes, header);
  out.insert(out.end(), headerBytes, headerBytes + kArchiveHeaderSize);
  out.insert(out.end(), dataPart.begin(), dataPart.end());
  out.insert(out.end(), directoryPart.begin(), directoryPart.end());
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

}  // namespace sfx::test
