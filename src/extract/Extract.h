// State of the extraction subsystem: the output splitter, file creation,
// the shared-prefix store and the delta filter. It lives in the run state for
// the whole run; nothing here is allocated.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

constexpr uint16_t kCopyBufferSize = 4096;

struct ExtractState {
  // Stream offset of the first byte of the block being handed in.
  uint32_t streamPosition;
  // Cleared at the start of every block; once set, the stream stops.
  bool writeError;
  // Set when the last file record is done: every file of the directory has
  // had its range of the stream. A data phase that ends without it left
  // files unwritten.
  bool allFilesDone;
  // The missing-store message is printed once, however many steps need it.
  bool storeFailureReported;
  // How many leading bytes of the store hold the leading bytes of the file
  // that last used it (storeFile, by its filesReached number). A directory
  // whose prefix lengths do not fit its files would otherwise make the store
  // hand out bytes it never received.
  uint32_t storeValid;
  uint16_t storeFile;
  FileHandle outputFile;        // the one open output file, or kNoFile
  const char* outputFilePath;   // recorded by createOutputFile
  uint8_t overwriteMode;        // 0 ask, 1 overwrite all, 2+ skip all
  uint8_t deltaDecodeState;     // last plain byte produced by deltaDecode
  uint8_t deltaEncodeState;     // last plain byte consumed by deltaEncode
};

}  // namespace sfx
