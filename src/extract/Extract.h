// State of the extraction subsystem: the output splitter, file creation,
// the shared-prefix store and the delta filter.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

constexpr uint16_t kCopyBufferSize = 4096;

struct ExtractState {
  uint32_t streamPosition;
  bool writeError;
  FileHandle outputFile;        // the one open output file, or kNoFile
  const char* outputFilePath;   // recorded by createOutputFile
  uint8_t overwriteMode;        // 0 ask, 1 overwrite all, 2+ skip all
  uint8_t deltaDecodeState;
  uint8_t deltaEncodeState;
};

}  // namespace sfx
