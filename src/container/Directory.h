// The unpacked directory, read through a fixed window: directories are made
// as their records pass, full paths are kept in the PathPool, and each file
// record becomes CurrentFile.
//
// The window only ever holds whole records, and a record is taken only while
// the record behind it is in the window too (its first four bytes are this
// record's nextPrefixLength); the last record of a window is carried to the
// window's start before the next read.
#pragma once

#include <stdint.h>

#include "container/Format.h"

namespace sfx {

struct RunState;

constexpr uint16_t kDirectoryWindowSize = 7168;  // 256 records
constexpr uint16_t kDirectoryRefillSize = 7112;  // behind one carried record

struct CurrentFile {
  uint32_t streamStart;
  uint32_t streamLength;
  const char* outputPath;  // null: the file gets no output
  uint32_t prefixCopyLength;
  uint32_t nextPrefixLength;
  uint32_t prefixSaveLength;
  uint32_t prefixSavePosition;
  uint16_t fileTime;
  uint16_t fileDate;
  uint8_t attributes;
  // False when the record's path is unsafe, names a parent that was never
  // stored, or does not fit the output path buffer: the file is passed over
  // as one that cannot be created.
  bool pathUsable;
};

struct DirectoryState {
  // The window; the record size behind the data end is always zero.
  uint8_t window[kDirectoryWindowSize + kDirectoryRecordSize];
  uint16_t dataEnd;
  uint16_t current;
  uint16_t lastReadCount;
  // A read ended inside a record: that partial record is dropped and no
  // further read is made, so later records could not be misaligned.
  bool inputEnded;
  // Bytes the window has taken from the dir temp file in this pass, and the
  // size the unpacked directory was written with (0: not known). A read that
  // fails or comes up short before that size sets readFailed: the directory
  // could not be read whole, and the run must not end as if it had been.
  uint32_t bytesRead;
  uint32_t expectedSize;
  bool readFailed;

  char pathPool[kPathPoolSize];
  // Where the next entry goes. It advances for every directory record, also
  // when the entry could not be stored, so later offsets stay right.
  uint32_t pathPoolNext;
  // Bytes of the pool that hold entries: [0, pathPoolStored). Equal to
  // pathPoolNext until the first entry that cannot be stored (it does not
  // fit, or its parent was never stored); from then on nothing more is
  // stored, and a parentOffset at or behind it names no path.
  uint32_t pathPoolStored;

  char outputPathBuffer[kOutputPathSize];
  uint32_t runningStreamOffset;
  uint16_t fileRecordCount;
  uint16_t filesReached;
  CurrentFile currentFile;
};

// Expects the dir temp file open for reading at 0, the PathPool emptied
// (`resetPathPool`) and the counters set by the run.
bool firstFileRecord(RunState& state);
bool nextFileRecord(RunState& state);
void resetPathPool(DirectoryState& directory);

}  // namespace sfx
