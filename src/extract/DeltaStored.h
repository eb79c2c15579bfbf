// The delta filter and the stored method.
#pragma once

#include <stdint.h>

namespace sfx {

struct RunState;

void deltaDecode(RunState& state, uint8_t* buffer, uint16_t count);
void deltaEncode(RunState& state, uint8_t* buffer, uint16_t count);
void unpackStored(RunState& state);

}  // namespace sfx
