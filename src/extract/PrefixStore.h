// The shared-prefix store in the REP temp file: the leading bytes that the
// next file shares with the current one are saved as the stream passes and
// copied into the next file before its own stream bytes.
#pragma once

#include <stdint.h>

#include "platform/FarBytes.h"
#include "platform/Platform.h"

namespace sfx {

struct RunState;

// Saves the first bytes of the current file's part of the block
// [blockStart, blockEnd), at most prefixSaveLength of them; may set
// writeError.
void savePrefixBytes(RunState& state, FarBytes buffer, uint32_t blockStart,
                     uint32_t blockEnd, uint32_t fileEnd);
// Writes the current file's first prefixCopyLength bytes from the store's
// start to the output file.
void copySharedPrefix(RunState& state);
// Copies `count` bytes from `source`'s position to the output file.
bool copyToOutput(RunState& state, FileHandle source, uint32_t count);

}  // namespace sfx
