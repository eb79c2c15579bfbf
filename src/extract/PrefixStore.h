// The shared-prefix store in the REP temp file.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

struct RunState;

void savePrefixBytes(RunState& state, const uint8_t* buffer, uint32_t blockStart,
                     uint32_t blockEnd, uint32_t fileEnd);
void copySharedPrefix(RunState& state);
bool copyToOutput(RunState& state, FileHandle source, uint32_t count);

}  // namespace sfx
