// Text comments as the program shows them: plain text goes to the DOS
// console byte by byte (type 1); coloured text is a sequence of character
// and attribute cells written with the BIOS at the cursor and then echoed by
// teletype output (type 2).
#pragma once

#include <cstdint>
#include <vector>

namespace sfx::pack {

constexpr int kScreenColumns = 80;
constexpr uint8_t kPlainAttribute = 0x07;  // light grey on black

// Text in code page 437: a file that is valid UTF-8 with characters beyond
// ASCII is converted (a character the code page lacks becomes '?'); any
// other file is taken as code page 437 already. A UTF-8 byte-order mark is
// dropped.
std::vector<uint8_t> toCodePage437(const std::vector<uint8_t>& text);

// The plain comment: code page 437, and every LF not preceded by CR turned
// into CR LF, since the DOS console only moves down on LF.
std::vector<uint8_t> plainTextComment(const std::vector<uint8_t>& file);

// Text with ANSI colour escapes turned into cells for an 80-column screen.
//  - SGR (ESC [ ... m): 0 reset, 1 bold/bright, 22 normal, 5/6 blink, 25
//    steady, 7/27 reverse, 30-37 and 90-97 foreground, 40-47 background,
//    100-107 background (without its brightness: the attribute's top bit
//    means blink on a DOS screen), 39/49 default colours, 38;5;n and
//    48;5;n for n below 16.
//  - A line end (CR LF, LF or a lone CR) pads the line with plain blanks
//    to column 80, so teletype output wraps to the next line by itself; a
//    line end right after a line filled to column 80 adds nothing, as on a
//    terminal that defers the wrap.
//  - Cursor forward (ESC [ n C) becomes n plain blanks, within the line;
//    every other escape sequence (cursor moves, erasing, modes) is ignored.
//  - TAB advances to the next multiple of 8; BEL and BS are dropped (they
//    would act as controls); SUB (1Ah) ends the text, as it ends DOS text
//    files and the metadata that drawing programs append behind it.
std::vector<uint8_t> ansiToCells(const std::vector<uint8_t>& file);

}  // namespace sfx::pack
