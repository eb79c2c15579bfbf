// Picture comments (types 4, 6, 7) in VGA and VESA graphics modes.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

struct RunState;

void showPictureComment(RunState& state, FileHandle file, uint8_t blockType);

}  // namespace sfx
