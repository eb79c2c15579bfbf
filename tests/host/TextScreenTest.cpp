// The PC text screen on a terminal: glyphs and colours.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/TextScreen.h"

namespace sfx {
namespace {

std::string glyph(uint8_t code) {
  std::string s;
  appendCp437Glyph(code, s);
  return s;
}

TEST(Cp437, GlyphsIncludingControlCodes) {
  struct Case {
    uint8_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},        {0x01, "\u263A"}, {0x07, "\u2022"}, {0x08, "\u25D8"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"},   {0x1B, "\u2190"}, {'A', "A"},       {'~', "~"},       {0x7F, "\u2302"},
      {0x80, "\u00C7"},   {0x81, "\u00FC"}, {0xB0, "\u2591"}, {0xC9, "\u2554"}, {0xCD, "\u2550"},
      {0xDB, "\u2588"},   {0xE1, "\u00DF"}, {0xE3, "\u03C0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph(c.code), c.utf8) << std::hex << int(c.code);
}

TEST(Cp437, ReverseLookupFindsEveryHighGlyph) {
  for (int code = 0x20; code < 0x100; ++code) {
    if (code == 0x7F) continue;
    EXPECT_EQ(cp437FromCodePoint(cp437CodePoint(static_cast<uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(cp437FromCodePoint(0x20AC), -1);  // the euro sign is not on the PC
}

TEST(AnsiAttributes, ForegroundBackgroundBrightAndBlink) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},     // light grey on black
      {0x0F, "\x1b[0;97;40m"},     // white (bright)
      {0x1E, "\x1b[0;93;44m"},     // yellow on blue
      {0x4F, "\x1b[0;97;41m"},     // white on red
      {0x06, "\x1b[0;33;40m"},     // brown
      {0x03, "\x1b[0;36;40m"},     // cyan
      {0x08, "\x1b[0;90;40m"},     // dark grey
      {0xCE, "\x1b[0;93;41;5m"},   // blinking yellow on red
      {0x70, "\x1b[0;30;47m"},     // black on light grey
  };
  for (const Case& c : cases) EXPECT_EQ(sgrForAttribute(c.attribute), c.sgr) << std::hex << int(c.attribute);
}

}  // namespace
}  // namespace sfx
