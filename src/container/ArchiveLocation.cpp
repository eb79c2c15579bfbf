// Where the archive begins and its header.
//
// The archive stands right behind the load image that the MZ header
// describes: whole 512-byte pages, the last one possibly partly filled. Only
// the page count and the bytes in the last page are read; the arithmetic is
// unsigned 32-bit and B is not checked against 512, as DOS itself does not.
#include "container/ArchiveLocation.h"

#include "platform/Bytes.h"
#include "run/RunState.h"

namespace sfx {

bool findArchiveStart(Platform& platform, FileHandle file, uint32_t* archiveStart) {
  uint8_t mz[kMzFieldsSize];
  uint16_t got = 0;
  // A file too short for both fields has no load image to stand behind.
  if (!platform.read(file, mz, kMzFieldsSize, &got) || got != kMzFieldsSize) return false;
  if (mz[0] != 'M' || mz[1] != 'Z') return false;
  const uint32_t lastPageBytes = loadLe16(mz + 2);
  const uint32_t pages = loadLe16(mz + 4);
  const uint32_t start =
      lastPageBytes == 0 ? pages * kMzPageSize : (pages - 1) * kMzPageSize + lastPageBytes;
  uint32_t reached = 0;
  if (!platform.seek(file, static_cast<int32_t>(start), SeekFrom::kStart, &reached) ||
      reached != start) {
    return false;
  }
  *archiveStart = start;
  return true;
}

HeaderCheck readArchiveHeader(RunState& state) {
  uint8_t bytes[kArchiveHeaderSize];
  uint16_t got = 0;
  if (!state.platform->read(state.archive, bytes, kArchiveHeaderSize, &got) ||
      got != kArchiveHeaderSize) {
    return HeaderCheck::kShort;
  }
  state.header = parseArchiveHeader(bytes);
  if (!sameBytes(state.header.magic, kArchiveMagic, 4)) return HeaderCheck::kBadMagic;
  if ((state.header.method & static_cast<uint8_t>(~kMethodDeltaFlag)) > kMethodStored) {
    return HeaderCheck::kUnknownMethod;
  }
  return HeaderCheck::kOk;
}

}  // namespace sfx
