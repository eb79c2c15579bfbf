// Console output and key input. Messages are stored '$'-terminated, as the
// DOS print-string service takes them; numbers are printed digit by digit.
#include "run/Console.h"

namespace sfx {

void printText(Platform& platform, const char* message) {
  uint16_t length = 0;
  while (message[length] != '$') ++length;
  platform.consoleWrite(reinterpret_cast<const uint8_t*>(message), length);
}

void printChar(Platform& platform, uint8_t character) { platform.consoleWrite(&character, 1); }

void printDecimal(Platform& platform, uint16_t value) {
  uint16_t quotient = value / 10;
  if (quotient != 0) printDecimal(platform, quotient);
  printChar(platform, static_cast<uint8_t>('0' + value % 10));
}

void clearLine(Platform& platform) {
  printChar(platform, '\r');
  for (int i = 0; i < 79; ++i) printChar(platform, ' ');
  printChar(platform, '\r');
}

KeyEvent readKey(Platform& platform) { return platform.readKey(); }

}  // namespace sfx
