// The program's whole user interface: fixed messages, single characters,
// unsigned decimals, clearing a line and waiting for one key.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

// Writes `message` up to, not including, its '$' terminator.
void printText(Platform& platform, const char* message);
void printChar(Platform& platform, uint8_t character);
void printDecimal(Platform& platform, uint16_t value);
// CR, 79 blanks, CR.
void clearLine(Platform& platform);
KeyEvent readKey(Platform& platform);

}  // namespace sfx
