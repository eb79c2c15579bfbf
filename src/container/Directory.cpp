// Walking the unpacked directory.
//
// The dir temp file is read in window-sized pieces; records are taken in
// place. Directory records extend the PathPool and are made on the spot; a
// file record fills CurrentFile and its output path. Every path is built
// with its length checked against the buffer it goes into, and a parentOffset
// is followed only into bytes the pool really holds, so a hostile directory
// can at worst produce paths that are refused, never a write past a buffer.
#include "container/Directory.h"

#include "extract/FileCreation.h"
#include "platform/Bytes.h"
#include "run/RunState.h"

namespace sfx {

namespace {

constexpr uint16_t kPrefixOffset = 0;
constexpr uint16_t kParentOffset = 4;
constexpr uint16_t kNameOffset = 6;
constexpr uint16_t kAttributesOffset = 19;
constexpr uint16_t kTimeOffset = 20;
constexpr uint16_t kDateOffset = 22;
constexpr uint16_t kLengthOffset = 24;

// Reads up to `count` bytes into the window at `place`. Only whole records
// are kept; the bytes behind the data end are zeroed so that the record
// after the last one reads as all zeros.
void readWindow(RunState& state, uint16_t place, uint16_t count) {
  DirectoryState& d = state.directory;
  uint16_t delivered = 0;
  if (!state.platform->read(state.dirTemp, d.window + place, count, &delivered)) delivered = 0;
  if (delivered > count) delivered = count;
  d.bytesRead += delivered;
  // Coming up short (or failing) before the size that was written means
  // records were lost; at that size it is the directory's honest end.
  if (delivered < count && d.bytesRead < d.expectedSize) d.readFailed = true;
  uint16_t whole = static_cast<uint16_t>(delivered - delivered % kDirectoryRecordSize);
  if (whole != delivered) d.inputEnded = true;
  d.dataEnd = static_cast<uint16_t>(place + whole);
  d.lastReadCount = whole;
  fillBytes(d.window + d.dataEnd, 0, kDirectoryRecordSize);
}

bool prefixesUsed(const RunState& state) { return state.header.version >= kPrefixVersion; }

uint32_t prefixLengthAt(const RunState& state, const uint8_t* record) {
  return prefixesUsed(state) ? loadLe32(record + kPrefixOffset) : 0;
}

bool isDirectoryRecord(const uint8_t* record) {
  return (record[kAttributesOffset] & kAttrDirectory) != 0;
}

// A name without a NUL in its field is the whole field.
uint16_t nameLength(const uint8_t* record) {
  return boundedLength(reinterpret_cast<const char*>(record + kNameOffset), kNameFieldSize);
}

// The parent's full path: null for the top level; false when parentOffset
// names no stored entry.
bool findParent(const DirectoryState& d, uint16_t parentOffset, const char** text,
                uint16_t* length) {
  *text = nullptr;
  *length = 0;
  if (parentOffset == kTopLevel) return true;
  if (parentOffset >= d.pathPoolStored) return false;
  *text = d.pathPool + parentOffset;
  // Every stored entry ends with its zero byte, so this stops inside the pool.
  *length = boundedLength(*text, static_cast<uint16_t>(d.pathPoolStored - parentOffset));
  return true;
}

// Length of "parent\name" or "name", without its zero byte.
uint32_t fullPathLength(const char* parent, uint16_t parentLength, uint16_t nameLength) {
  return (parent ? parentLength + 1u : 0u) + nameLength;
}

// Writes "parent\name" and a zero byte to `out`, which has room for it.
void writeFullPath(char* out, const char* parent, uint16_t parentLength, const uint8_t* record,
                   uint16_t nameLength) {
  uint32_t at = 0;
  if (parent) {
    copyBytes(out, parent, parentLength);
    at = parentLength;
    out[at++] = '\\';
  }
  copyBytes(out + at, record + kNameOffset, nameLength);
  out[at + nameLength] = 0;
}

void takeDirectoryRecord(RunState& state, const uint8_t* record) {
  DirectoryState& d = state.directory;
  const char* parent;
  uint16_t parentLength;
  const bool resolved = findParent(d, loadLe16(record + kParentOffset), &parent, &parentLength);
  if (!resolved) {
    // The entry's length is unknown, so is every later offset: store nothing
    // from here on (the pool's stored bytes stay valid for earlier entries).
    d.pathPoolNext = 0xFFFFFFFFu;
    return;
  }
  const uint16_t nameLen = nameLength(record);
  const uint32_t entryLength = fullPathLength(parent, parentLength, nameLen) + 1;
  const uint32_t entryOffset = d.pathPoolNext;
  d.pathPoolNext = entryOffset > 0xFFFFFFFFu - entryLength ? 0xFFFFFFFFu : entryOffset + entryLength;
  const bool stored = d.pathPoolStored == entryOffset && entryLength <= kPathPoolSize &&
                      entryOffset <= kPathPoolSize - entryLength;
  if (!stored) return;  // not made: its path does not fit the pool
  char* entry = d.pathPool + entryOffset;
  writeFullPath(entry, parent, parentLength, record, nameLen);
  d.pathPoolStored = d.pathPoolNext;
  if (isSafeArchivePath(entry)) state.platform->makeDirectory(entry);
}

void takeFileRecord(RunState& state, const uint8_t* record) {
  DirectoryState& d = state.directory;
  CurrentFile& f = d.currentFile;
  ++d.filesReached;

  const char* parent;
  uint16_t parentLength;
  bool usable = findParent(d, loadLe16(record + kParentOffset), &parent, &parentLength);
  if (!usable) parent = nullptr;  // shown by its name alone; never created
  const uint16_t nameLen = nameLength(record);
  if (fullPathLength(parent, parentLength, nameLen) < kOutputPathSize) {
    writeFullPath(d.outputPathBuffer, parent, parentLength, record, nameLen);
  } else {
    // Too long to hold: keep its beginning for the "Extracting" line only.
    usable = false;
    uint16_t room = kOutputPathSize - 1;
    uint16_t take = parentLength < room ? parentLength : room;
    copyBytes(d.outputPathBuffer, parent, take);
    d.outputPathBuffer[take] = 0;
  }

  const uint32_t p = prefixLengthAt(state, record);
  const uint32_t n = prefixLengthAt(state, record + kDirectoryRecordSize);
  f.streamStart = d.runningStreamOffset;
  f.streamLength = loadLe32(record + kLengthOffset) - p;
  f.outputPath = d.outputPathBuffer;
  f.prefixCopyLength = p;
  f.nextPrefixLength = n;
  f.prefixSaveLength = n >= p ? n - p : 0;
  f.prefixSavePosition = p;
  f.fileTime = loadLe16(record + kTimeOffset);
  f.fileDate = loadLe16(record + kDateOffset);
  f.attributes = record[kAttributesOffset];
  f.pathUsable = usable && isSafeArchivePath(d.outputPathBuffer);
}

// Moves past the current record. True when the new current record can be
// taken: it and the record behind it (or the zeros behind the data end) are
// in the window.
bool advance(RunState& state) {
  DirectoryState& d = state.directory;
  const uint8_t* record = d.window + d.current;
  const uint32_t length = loadLe32(record + kLengthOffset);
  d.runningStreamOffset += isDirectoryRecord(record) ? length : length - prefixLengthAt(state, record);

  d.current = static_cast<uint16_t>(d.current + kDirectoryRecordSize);
  if (d.current >= d.dataEnd) return false;
  if (d.current + kDirectoryRecordSize < d.dataEnd) return true;

  // The last record of the window: carry it to the start and read behind it.
  if (d.lastReadCount == 0) return false;
  copyBytes(d.window, d.window + d.current, kDirectoryRecordSize);
  d.current = 0;
  if (d.inputEnded) {
    d.dataEnd = kDirectoryRecordSize;
    d.lastReadCount = 0;
    fillBytes(d.window + d.dataEnd, 0, kDirectoryRecordSize);
  } else {
    readWindow(state, kDirectoryRecordSize, kDirectoryRefillSize);
  }
  return true;
}

// Takes records from the current one on until a file record fills
// CurrentFile (true) or the directory ends (false).
bool takeRecords(RunState& state) {
  for (;;) {
    const uint8_t* record = state.directory.window + state.directory.current;
    if (!isDirectoryRecord(record)) {
      takeFileRecord(state, record);
      return true;
    }
    takeDirectoryRecord(state, record);
    if (!advance(state)) return false;
  }
}

}  // namespace

bool firstFileRecord(RunState& state) {
  DirectoryState& d = state.directory;
  d.inputEnded = false;
  d.bytesRead = 0;
  readWindow(state, 0, kDirectoryWindowSize);
  if (d.dataEnd == 0) return false;
  d.current = 0;
  return takeRecords(state);
}

bool nextFileRecord(RunState& state) { return advance(state) && takeRecords(state); }

void resetPathPool(DirectoryState& d) {
  d.pathPoolNext = 0;
  d.pathPoolStored = 0;
}

}  // namespace sfx
