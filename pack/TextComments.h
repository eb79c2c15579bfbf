// Text comments as the program shows them: plain text goes to the DOS
// console byte by byte (type 1); coloured text is a sequence of character
// and attribute cells written with the BIOS at the cursor and then echoed by
// teletype output (type 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/CodePage437.h"
#include "pack/Log.h"

namespace sfx::pack {

constexpr int kScreenColumns = 80;
constexpr uint8_t kPlainAttribute = 0x07;  // light grey on black

// Text in code page 437 (see CodePage437.h): a file that is valid UTF-8
// with characters beyond ASCII is converted, each character to its own
// glyph or a near one; any other file is taken as code page 437 already. A
// UTF-8 byte-order mark is dropped. Approximations are counted in `counts`.
std::vector<uint8_t> toCodePage437(const std::vector<uint8_t>& text, CodePageCounts* counts = nullptr);

// The plain comment: code page 437, and every LF not preceded by CR turned
// into CR LF, since the DOS console only moves down on LF.
std::vector<uint8_t> plainTextComment(const std::vector<uint8_t>& file, CodePageCounts* counts = nullptr);

// Text with ANSI escapes drawn on an 80-column screen as a DOS ANSI driver
// draws it, and the rows it used turned into cells:
//  - SGR (ESC [ ... m): 0 reset, 1 bold/bright, 22 normal, 5/6 blink, 25
//    steady, 7/27 reverse, 30-37 and 90-97 foreground, 40-47 background,
//    100-107 background (without its brightness: the attribute's top bit
//    means blink on a DOS screen), 39/49 default colours, 38;5;n and
//    48;5;n for n below 16;
//  - cursor up, down, forward, back (ESC [ n A/B/C/D), to a position
//    (ESC [ r ; c H or f), save and restore (ESC [ s, ESC [ u), erase the
//    screen or line (ESC [ n J, ESC [ n K), line wrap on and off
//    (ESC [ ? 7 h/l); every other sequence changes nothing;
//  - CR, LF and CR LF, TAB (stops every 8 columns), BS (cursor back), BEL
//    (dropped); SUB (1Ah) ends the text, as it ends DOS text files and
//    comes before the SAUCE record that drawing programs append;
//  - the cells are whole rows of 80, from the first row to the last one
//    written or erased, blanks in plain colours at the very end left out.
std::vector<uint8_t> ansiToCells(const std::vector<uint8_t>& file, CodePageCounts* counts = nullptr);

// The same two for the writer: a -v note on the characters shown by a near
// glyph or as '?' in the comment made from file `name`.
std::vector<uint8_t> plainTextComment(const std::vector<uint8_t>& file, const std::string& name, Log& log);
std::vector<uint8_t> ansiToCells(const std::vector<uint8_t>& file, const std::string& name, Log& log);

}  // namespace sfx::pack
