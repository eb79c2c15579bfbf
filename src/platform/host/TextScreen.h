// The PC text screen on a Unicode terminal: code page 437 glyphs as UTF-8 and
// text attributes as ANSI colours.
//
// Every one of the 256 character codes has a glyph on the PC screen, control
// codes included (a smiling face for 01h, a note for 0Dh), so a cell is
// always drawn as its glyph; only teletype output gives CR, LF, BS and BEL
// their control meaning, and that is decided by the caller.
#pragma once

#include <stdint.h>

#include <string>

namespace sfx {

// The Unicode code point of CP437 character `code` (00h is drawn as a blank).
uint32_t cp437CodePoint(uint8_t code);
// Appends the UTF-8 form of the glyph of `code` to `out`.
void appendCp437Glyph(uint8_t code, std::string& out);
// The CP437 code whose glyph is `codePoint`, or -1 when there is none.
// Used to turn a typed non-ASCII character into the key the PC would see.
int cp437FromCodePoint(uint32_t codePoint);
// Appends the UTF-8 encoding of `codePoint`.
void appendUtf8(uint32_t codePoint, std::string& out);

// The ANSI colour number (0-7) of PC colour `pcColour` (0-7): the PC counts
// blue, green, red in its bits, ANSI red, green, blue.
inline uint8_t ansiColour(uint8_t pcColour) {
  static constexpr uint8_t kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pcColour & 7];
}

// The SGR sequence that draws text attribute `attribute`: it resets first,
// then sets the foreground (30-37, 90-97 when bright), the background
// (40-47) and blink (5) when bit 7 is set.
std::string sgrForAttribute(uint8_t attribute);

}  // namespace sfx
