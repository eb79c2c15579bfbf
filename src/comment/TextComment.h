// Plain (type 1) and attributed (type 2) text comments.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

struct RunState;

// `file` holds the unpacked comment, open for reading at its start. Esc at
// the prompt ends the run (state.ended).
void showTextComment(RunState& state, FileHandle file, uint8_t blockType);

}  // namespace sfx
