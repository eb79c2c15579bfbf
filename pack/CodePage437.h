// Characters as the PC's code page 437 shows them. Every Unicode character
// the code page has maps to its byte, the glyphs of the low range (01h-1Fh,
// 7Fh) included; characters it lacks map to the nearest glyph it has (block
// elements, box drawing, bullets, arrows, accented letters), and to '?'
// only where nothing is near.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sfx::pack {

// How a text fared on its way into the code page.
struct CodePageCounts {
  size_t approximated = 0;  // shown by a near glyph
  size_t unknown = 0;       // shown as '?'
};

// Bytes that a display acts on rather than showing their glyph: the
// character comes out as a near glyph instead. A coloured comment's
// teletype acts on BEL, BS, LF and CR; the DOS console also on TAB and
// (with ANSI.SYS) ESC.
enum class Controls { kTeletype, kConsole };

// The byte that shows code point `cp` (cp at 20h or above), counting
// approximations in `counts` when given.
uint8_t codePage437Byte(uint32_t cp, Controls controls, CodePageCounts* counts = nullptr);

// The code points of a text file: strict UTF-8 (a byte-order mark dropped)
// when it is that and holds characters beyond ASCII; otherwise each byte
// is a code page 437 character (bytes below 20h and 7Fh stay as they are,
// for the caller to act on or show).
std::vector<uint32_t> decodeText(const std::vector<uint8_t>& file);

// A readable note for -v on what `counts` holds; empty when nothing was
// approximated.
std::string codePageNote(const std::string& what, const CodePageCounts& counts);

}  // namespace sfx::pack
