// The archive's plain records: the header behind the load image, the
// trailer behind every trailing block, and the directory record. Both the
// program and the writer read and write them through these definitions.
#pragma once

#include <stdint.h>

#include "platform/Bytes.h"

namespace sfx {

// --- ArchiveHeader: 10 bytes at archiveStart. ---
constexpr uint16_t kArchiveHeaderSize = 10;
constexpr uint8_t kArchiveMagic[4] = {'Y', 'R', 'M', '>'};
// From this version on, directory records carry shared-prefix lengths.
constexpr uint8_t kPrefixVersion = 0x13;
constexpr uint8_t kMethodStored = 4;
constexpr uint8_t kMethodDeltaFlag = 0x08;
constexpr uint8_t kMethodNumberMask = 0x07;

struct ArchiveHeader {
  uint8_t magic[4];
  uint8_t version;
  uint8_t method;
  uint32_t directoryOffset;
};

inline ArchiveHeader parseArchiveHeader(const uint8_t* p) {
  ArchiveHeader h;
  copyBytes(h.magic, p, 4);
  h.version = p[4];
  h.method = p[5];
  h.directoryOffset = loadLe32(p + 6);
  return h;
}

inline void storeArchiveHeader(uint8_t* p, const ArchiveHeader& h) {
  copyBytes(p, h.magic, 4);
  p[4] = h.version;
  p[5] = h.method;
  storeLe32(p + 6, h.directoryOffset);
}

// --- MZ header fields that place the archive. ---
constexpr uint16_t kMzFieldsSize = 6;
constexpr uint16_t kMzPageSize = 512;

// --- BlockTrailer: 16 bytes behind every trailing block. ---
constexpr uint16_t kBlockTrailerSize = 16;
constexpr uint8_t kTrailerMagic[4] = {'Y', 'R', 'M', 'C'};

constexpr uint8_t kBlockTextComment = 1;
constexpr uint8_t kBlockCellComment = 2;
constexpr uint8_t kBlockRawPicture = 4;
constexpr uint8_t kBlockRecoveryRecord = 5;
constexpr uint8_t kBlockPicture640 = 6;
constexpr uint8_t kBlockPicture320 = 7;

struct BlockTrailer {
  uint32_t blockOffset;  // from archiveStart
  uint16_t sectorSize;   // recovery record only
  uint16_t areaCount;    // recovery record only
  uint8_t blockType;
  uint8_t reserved;
  uint16_t recordCheck;  // recovery record only
  uint8_t magic[4];
};

inline BlockTrailer parseBlockTrailer(const uint8_t* p) {
  BlockTrailer t;
  t.blockOffset = loadLe32(p);
  t.sectorSize = loadLe16(p + 4);
  t.areaCount = loadLe16(p + 6);
  t.blockType = p[8];
  t.reserved = p[9];
  t.recordCheck = loadLe16(p + 10);
  copyBytes(t.magic, p + 12, 4);
  return t;
}

inline void storeBlockTrailer(uint8_t* p, const BlockTrailer& t) {
  storeLe32(p, t.blockOffset);
  storeLe16(p + 4, t.sectorSize);
  storeLe16(p + 6, t.areaCount);
  p[8] = t.blockType;
  p[9] = t.reserved;
  storeLe16(p + 10, t.recordCheck);
  copyBytes(p + 12, t.magic, 4);
}

inline bool hasTrailerMagic(const uint8_t* p16) {
  return sameBytes(p16 + 12, kTrailerMagic, 4);
}

// --- DirectoryRecord: 28 bytes, back to back in the unpacked directory. ---
constexpr uint16_t kDirectoryRecordSize = 28;
constexpr uint16_t kNameFieldSize = 13;
constexpr uint16_t kTopLevel = 0xFFFF;  // parentOffset of a top-level entry

struct DirectoryRecord {
  uint32_t prefixLength;
  uint16_t parentOffset;
  char name[kNameFieldSize];  // NUL-terminated, at most 12 characters
  uint8_t attributes;         // kAttrDirectory marks a directory record
  uint16_t fileTime;
  uint16_t fileDate;
  uint32_t length;
};

inline DirectoryRecord parseDirectoryRecord(const uint8_t* p) {
  DirectoryRecord r;
  r.prefixLength = loadLe32(p);
  r.parentOffset = loadLe16(p + 4);
  copyBytes(r.name, p + 6, kNameFieldSize);
  r.attributes = p[19];
  r.fileTime = loadLe16(p + 20);
  r.fileDate = loadLe16(p + 22);
  r.length = loadLe32(p + 24);
  return r;
}

inline void storeDirectoryRecord(uint8_t* p, const DirectoryRecord& r) {
  storeLe32(p, r.prefixLength);
  storeLe16(p + 4, r.parentOffset);
  copyBytes(p + 6, r.name, kNameFieldSize);
  p[19] = r.attributes;
  storeLe16(p + 20, r.fileTime);
  storeLe16(p + 22, r.fileDate);
  storeLe32(p + 24, r.length);
}

// --- Fixed sizes of the program's buffers that bound what an archive holds. ---
constexpr uint16_t kPathPoolSize = 8192;
constexpr uint16_t kOutputPathSize = 196;  // the terminating zero included
constexpr uint32_t kStoredChunkSize = 63488;

}  // namespace sfx
