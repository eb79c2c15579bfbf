// The run state: one instance for the whole run, holding every handle, the
// header, the fixed buffers and the state of each subsystem. Nothing is
// allocated after start-up; the WorkSegment is obtained once by the run.
#pragma once

#include <stdint.h>

#include "container/Directory.h"
#include "container/Format.h"
#include "engine/WorkSegment.h"
#include "extract/Extract.h"
#include "platform/Platform.h"

namespace sfx {

constexpr uint16_t kOwnPathSize = 129;  // 128 bytes and a terminating zero

extern const char kDirTempName[];  // "$DIR$KI$.TM~"
extern const char kRepTempName[];  // "$REP$TMP.TM~"

struct RunState {
  Platform* platform;
  WorkSegment* workSegment;

  FileHandle archive;
  FileHandle dirTemp;
  FileHandle repTemp;
  char ownPath[kOwnPathSize];

  uint32_t archiveStart;
  ArchiveHeader header;
  uint16_t keyPhase;
  // What the dir temp file writer did for the stream being unpacked: bytes
  // written, and whether a write failed or came up short.
  uint32_t tempBytesWritten;
  bool tempWriteFailed;
  bool prefixStoreNeeded;

  // Set when the program has ended inside a handler (Esc after a comment,
  // Quit at the recovery prompts): every caller returns at once.
  bool ended;
  uint8_t exitCode;

  BlockTrailer trailer;  // the walk's trailer buffer
  DirectoryState directory;
  ExtractState extract;

  // Shared by the prefix copy, the comment viewers and the recovery check's
  // sector buffer; no two of them are ever in use at once.
  uint8_t copyBuffer[kCopyBufferSize];
};

// Puts a RunState into its start-of-program condition.
void initRunState(RunState& state, Platform& platform);

}  // namespace sfx
