// Cuts the unpacked solid stream into files.
#pragma once

#include <stdint.h>

namespace sfx {

struct RunState;

// WriteFn of the data stream; context is the RunState.
uint16_t splitBlock(void* runState, uint8_t* buffer, uint16_t count);

}  // namespace sfx
