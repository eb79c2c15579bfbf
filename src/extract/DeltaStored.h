// The delta filter and the stored method: the two options of the method
// byte that change how the data stream reaches the output splitter.
#pragma once

#include <stdint.h>

#include "platform/FarBytes.h"

namespace sfx {

struct RunState;

// Byte differences to plain bytes, in place; the state runs on across calls.
void deltaDecode(RunState& state, FarBytes buffer, uint16_t count);
// Plain bytes back to byte differences, in place.
void deltaEncode(RunState& state, FarBytes buffer, uint16_t count);
// Feeds the uncompressed data stream to the splitter in WorkSegment-sized
// chunks, from the archive's current position to its end or until the
// splitter stops.
void unpackStored(RunState& state);

}  // namespace sfx
