// Code page 437: its own characters both ways, and a table of near glyphs
// for the characters it lacks. The near glyphs keep the shape a reader
// would recognise: block fractions round to the half block they most
// resemble, box drawing keeps its arms (heavy, dashed and rounded lines
// become the single line), letters lose their accents only where the code
// page has no accented form.
#include "pack/CodePage437.h"

#include <map>

namespace sfx::pack {
namespace {

// Index is the byte and value is the code point it shows. Entry 0 is never read, because the
// reverse map built in codePage437Byte starts at index 1, so code point 0 gets no byte of its own.
constexpr uint16_t kLow[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr uint16_t kHouse = 0x2302;  // 7Fh

// Index is byte minus 0x80. It serves both ways: decodeText reads it byte to code point, and
// codePage437Byte inverts it into kOwn.
constexpr uint16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Base letters of U+00C0-U+00FF and U+0100-U+017F, for the accented
// letters the code page lacks.
constexpr char kLatin1Letters[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";
// Indexed by cp - 0x100. Only consulted after kOwn fails, so letters the code page does have keep
// their accents.
constexpr char kLatinExtendedA[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSs"
    "SsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// Near glyphs for single characters (ranges are handled in code below).
constexpr struct {
  // Unicode code point that has no usable byte of its own.
  uint16_t cp;
  // Output byte. It is never 0, because nearGlyph uses 0 to mean "no near glyph".
  uint8_t byte;
} kNear[] = {
    // Block elements: eighths and quadrants to the half or whole block.
    {0x2581, '_'}, {0x2582, 0xDC}, {0x2583, 0xDC}, {0x2585, 0xDC}, {0x2586, 0xDC}, {0x2587, 0xDB},
    {0x2589, 0xDB}, {0x258A, 0xDB}, {0x258B, 0xDD}, {0x258D, 0xDD}, {0x258E, 0xDD}, {0x258F, 0xDD},
    {0x2594, 0xDF}, {0x2595, 0xDE}, {0x2596, 0xDC}, {0x2597, 0xDC}, {0x2598, 0xDF}, {0x2599, 0xDB},
    {0x259A, 0xB1}, {0x259B, 0xDB}, {0x259C, 0xDB}, {0x259D, 0xDF}, {0x259E, 0xB1}, {0x259F, 0xDB},
    // Squares, bullets, circles.
    {0x25A1, 0xFE}, {0x25AA, 0xFE}, {0x25AB, 0xFE}, {0x25AE, 0xDB}, {0x25FC, 0xFE}, {0x25FE, 0xFE},
    {0x2B1B, 0xDB}, {0x25CF, 0xFE}, {0x26AB, 0xFE}, {0x2B24, 0xFE}, {0x2022, 0xF9}, {0x2219, 0xF9},
    {0x22C5, 0xFA}, {0x25E6, 0x09}, {0x25EF, 0x09}, {0x26AA, 0x09}, {0x25D8, 0xDB}, {0x25D9, 0xDB},
    {0x2023, 0x10}, {0x2043, '-'}, {0x25CB, 'o'}, {0x2190, '<'},
    // Arrows and triangles.
    {0x21D0, 0x1B}, {0x21D2, 0x1A}, {0x21D1, 0x18}, {0x21D3, 0x19}, {0x21D4, 0x1D}, {0x21D5, 0x12},
    {0x2794, 0x1A}, {0x279C, 0x1A}, {0x279D, 0x1A}, {0x279E, 0x1A}, {0x27A1, 0x1A}, {0x27F6, 0x1A},
    {0x27F9, 0x1A}, {0x2B05, 0x1B}, {0x27F5, 0x1B}, {0x2B06, 0x18}, {0x2B07, 0x19}, {0x2B0C, 0x1D},
    {0x25B6, 0x10}, {0x25B8, 0x10}, {0x25B7, 0x10}, {0x25B9, 0x10}, {0x25BB, 0x10}, {0x25C0, 0x11},
    {0x25C2, 0x11}, {0x25C1, 0x11}, {0x25C3, 0x11}, {0x25C5, 0x11}, {0x25B3, 0x1E}, {0x25B4, 0x1E},
    {0x25B5, 0x1E}, {0x25BD, 0x1F}, {0x25BE, 0x1F}, {0x25BF, 0x1F},
    // Symbols.
    {0x2661, 0x03}, {0x2764, 0x03}, {0x2662, 0x04}, {0x25C6, 0x04}, {0x25C7, 0x04}, {0x2664, 0x06},
    {0x2667, 0x05}, {0x2600, 0x0F}, {0x263C, 0x0F}, {0x266A, 0x0E}, {0x2669, 0x0E}, {0x266C, 0x0E},
    {0x2713, 0xFB}, {0x2714, 0xFB}, {0x2717, 'x'}, {0x2718, 'x'}, {0x2605, '*'}, {0x2606, '*'},
    {0x2726, '*'}, {0x2727, '*'}, {0x2731, '*'},
    // Greek and mathematics.
    {0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x03A0, 0xE3}, {0x220F, 0xE3}, {0x2211, 0xE4}, {0x2126, 0xEA},
    {0x2205, 0xED}, {0x03D5, 0xED}, {0x2208, 0xEE}, {0x2212, '-'}, {0x2260, '='}, {0x2217, '*'},
    {0x2215, '/'}, {0x2216, '\\'}, {0x2223, '|'}, {0x2264, 0xF3}, {0x2265, 0xF2},
    // Punctuation and signs.
    {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','}, {0x201B, '\''}, {0x201C, '"'}, {0x201D, '"'},
    {0x201E, '"'}, {0x201F, '"'}, {0x2032, '\''}, {0x2033, '"'}, {0x2010, '-'}, {0x2011, '-'},
    {0x2012, '-'}, {0x2013, '-'}, {0x2014, '-'}, {0x2015, 0xC4}, {0x2026, '.'}, {0x2039, '<'},
    {0x203A, '>'}, {0x2044, '/'}, {0x20AC, 'E'}, {0x2122, 'T'}, {0x00A4, 'o'}, {0x00A6, 0xB3},
    {0x00A8, '"'}, {0x00A9, 'c'}, {0x00AD, '-'}, {0x00AE, 'R'}, {0x00AF, '-'}, {0x00B3, '3'},
    {0x00B4, '\''}, {0x00B8, ','}, {0x00B9, '1'}, {0x00D7, 'x'}, {0x02C6, '^'}, {0x02DC, '~'},
    {0x2002, ' '}, {0x2003, ' '}, {0x2009, ' '}, {0x200A, ' '}, {0x202F, ' '}, {0x3000, ' '},
    {0x2007, ' '}, {0x2008, ' '}, {0x2004, ' '}, {0x2005, ' '}, {0x2006, ' '},
};

// Box drawing U+2500-U+254F that the code page lacks: by the arms a glyph
// has, to the single-line glyph with the same arms.
uint8_t boxByArms(uint32_t cp) {
  // Bit 1 separates horizontal from vertical here: 0x2501 & 2 is 0, giving 0xC4, while 0x2503 & 2
  // is 2, giving 0xB3.
  if (cp <= 0x2503) return (cp & 2) ? 0xB3 : 0xC4;                 // ─ ━ │ ┃
  // The same bit test covers the dashed pairs: 0x2504/0x2505 are horizontal, 0x2506/0x2507
  // vertical, 0x2508/0x2509 horizontal, 0x250A/0x250B vertical.
  if (cp <= 0x250B) return (cp & 2) ? 0xB3 : 0xC4;                 // dashed
  // Each following band groups every weight mix of one arm shape, so a range test alone picks the
  // single-line glyph.
  if (cp <= 0x250F) return 0xDA;                                   // ┌
  if (cp <= 0x2513) return 0xBF;                                   // ┐
  if (cp <= 0x2517) return 0xC0;                                   // └
  if (cp <= 0x251B) return 0xD9;                                   // ┘
  if (cp <= 0x2523) return 0xC3;                                   // ├
  if (cp <= 0x252B) return 0xB4;                                   // ┤
  if (cp <= 0x2533) return 0xC2;                                   // ┬
  if (cp <= 0x253B) return 0xC1;                                   // ┴
  if (cp <= 0x254B) return 0xC5;                                   // ┼
  // Only 0x254C-0x254F reach this line, because nearGlyph calls this just for 0x2500-0x254F.
  // 0x254E has bit 1 set and goes vertical.
  return (cp & 2) ? 0xB3 : 0xC4;                                   // ╌ ╍ ╎ ╏
}

// Tries the exact table first, then the ranges in order. It returns 0 when nothing fits, and
// codePage437Byte treats 0 as unknown.
uint8_t nearGlyph(uint32_t cp) {
  // Built once on first call from kNear; a later duplicate code point would overwrite an earlier
  // one.
  static const std::map<uint32_t, uint8_t> kTable = [] {
    std::map<uint32_t, uint8_t> m;
    for (const auto& n : kNear) m[n.cp] = n.byte;
    return m;
  }();
  const auto it = kTable.find(cp);
  if (it != kTable.end()) return it->second;
  if (cp >= 0x2500 && cp <= 0x254F) return boxByArms(cp);
  // A four-byte lookup: 0x256F gives index 2, which is 0xD9.
  if (cp >= 0x256D && cp <= 0x2570) return "\xDA\xBF\xD9\xC0"[cp - 0x256D];  // rounded corners
  if (cp == 0x2571) return '/';
  if (cp == 0x2572) return '\\';
  if (cp == 0x2573) return 'X';
  // Odd code points in this band are vertical: 0x2575 gives 0xB3 and 0x2574 gives 0xC4.
  if (cp >= 0x2574 && cp <= 0x257F) return (cp & 1) ? 0xB3 : 0xC4;           // half lines
  // 64 letters for 0xC0-0xFF, e.g. U+00C0 is index 0, 'A'.
  if (cp >= 0x00C0 && cp <= 0x00FF) return static_cast<uint8_t>(kLatin1Letters[cp - 0xC0]);
  if (cp >= 0x0100 && cp <= 0x017F) return static_cast<uint8_t>(kLatinExtendedA[cp - 0x100]);
  // Shifts full-width forms onto ASCII: U+FF21 gives 0xFF21 - 0xFF01 + 0x21 = 0x41.
  if (cp >= 0xFF01 && cp <= 0xFF5E) return static_cast<uint8_t>(cp - 0xFF01 + 0x21);  // full width
  return 0;
}

// True when writing the byte would act as a control instead of showing a glyph. Tab, escape and
// NUL count only in console mode.
bool actsOn(uint8_t byte, Controls controls) {
  if (byte == 0x07 || byte == 0x08 || byte == 0x0A || byte == 0x0D) return true;
  return controls == Controls::kConsole && (byte == 0x09 || byte == 0x1B || byte == 0x00);
}

// Strict UTF-8; false at the first invalid sequence.
bool decodeUtf8(const std::vector<uint8_t>& in, size_t start, std::vector<uint32_t>& out, bool& beyondAscii) {
  // Reset first, so that it reports only this call's input. It turns true only once a multi-byte
  // sequence decodes.
  beyondAscii = false;
  for (size_t i = start; i < in.size();) {
    const uint8_t b0 = in[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int extra;
    uint32_t cp, minimum;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above fall to the else branch, since they can only start
    // overlong or out-of-range sequences.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, cp = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, cp = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, cp = b0 & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so it must lie below in.size(). A sequence cut
    // off at the end fails.
    if (i + extra >= in.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (in[i + k] & 0x3F);
    }
    // Rejects overlong forms, e.g. E0 80 80 decodes to 0 but needs at least 0x800, as well as
    // surrogates and anything past U+10FFFF.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // On failure, `out` keeps what was decoded so far, so callers must discard it.
    out.push_back(cp);
    beyondAscii = true;
    i += extra + 1;
  }
  return true;
}

}  // namespace

// Resolves in order: printable ASCII, then the code page's own glyph, then a near glyph, then '?'.
// `counts` may be null and is bumped only on the last two paths.
uint8_t codePage437Byte(uint32_t cp, Controls controls, CodePageCounts* counts) {
  static const std::map<uint32_t, uint8_t> kOwn = [] {
    std::map<uint32_t, uint8_t> m;
    for (int i = 1; i < 32; ++i) m[kLow[i]] = static_cast<uint8_t>(i);
    m[kHouse] = 0x7F;
    for (int i = 0; i < 128; ++i) m[kHigh[i]] = static_cast<uint8_t>(0x80 + i);
    return m;
  }();
  // 0x7F is left out so that it reaches kOwn as the glyph at kHouse.
  if (cp >= 0x20 && cp < 0x7F) return static_cast<uint8_t>(cp);
  const auto own = kOwn.find(cp);
  // An own byte that would act as a control falls through. U+25D8 owns byte 08h, a backspace, so
  // kNear sends it to 0xDB. In console mode U+25CB owns 09h, a tab, and becomes 'o'.
  if (own != kOwn.end() && !actsOn(own->second, controls)) return own->second;
  const uint8_t near = nearGlyph(cp);
  // A near glyph is refused by the same control test. U+25E6 maps to 09h, so in console mode it
  // ends as '?'.
  if (near != 0 && !actsOn(near, controls)) {
    if (counts) ++counts->approximated;
    return near;
  }
  if (counts) ++counts->unknown;
  return '?';
}

// UTF-8 is trusted only when it is valid and holds a non-ASCII character. Otherwise the bytes are
// read as code page 437. Pure ASCII comes out the same either way.
std::vector<uint32_t> decodeText(const std::vector<uint8_t>& file) {
  size_t start = 0;
  // Skips a UTF-8 byte order mark. The fallback also starts after it.
  if (file.size() >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) start = 3;
  std::vector<uint32_t> codePoints;
  bool beyondAscii = false;
  if (decodeUtf8(file, start, codePoints, beyondAscii) && beyondAscii) return codePoints;
  // Throws away the partial output left by a failed UTF-8 decode.
  codePoints.clear();
  for (size_t i = start; i < file.size(); ++i) {
    const uint8_t b = file[i];
    // Bytes below 0x80 pass through as their own values instead of via kLow, so control bytes stay
    // control characters. Byte 0x82 becomes kHigh[2].
    codePoints.push_back(b >= 0x80 ? kHigh[b - 0x80] : b);
  }
  return codePoints;
}

std::string codePageNote(const std::string& what, const CodePageCounts& counts) {
  // An empty string means every character had an exact byte, so there is nothing to report.
  if (counts.approximated == 0 && counts.unknown == 0) return "";
  return what + ": " + std::to_string(counts.approximated) +
         " characters outside code page 437 shown by a near glyph, " + std::to_string(counts.unknown) +
         " shown as '?'";
}

}  // namespace sfx::pack
