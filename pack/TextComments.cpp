// Plain and coloured text comments.
//
// Coloured text: the program writes each cell with the BIOS at the cursor
// (the cursor stays) and then echoes its character by teletype (the cursor
// moves, or a control acts). A CR or LF cell would therefore leave its glyph
// on the screen, and a CR LF pair would put the LF glyph over the line's
// first character. Line ends are thus made of blanks up to column 80: the
// teletype output wraps to the next line by itself and nothing stray is
// left, and the blanks also clear what an earlier screen left there.
#include "pack/TextComments.h"

#include <map>
#include <string>
#include <utility>

namespace sfx::pack {
namespace {

constexpr uint16_t kCp437High[128] = {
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

// Decodes strict UTF-8; false at the first invalid sequence.
bool decodeUtf8(const std::vector<uint8_t>& in, size_t start, std::vector<uint32_t>& out,
                bool& beyondAscii) {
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
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, cp = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, cp = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, cp = b0 & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= in.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (in[i + k] & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    beyondAscii = true;
    i += extra + 1;
  }
  return true;
}

uint8_t ansiColour(int n) {
  static const uint8_t kDosOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI -> DOS colour
  return kDosOrder[n & 7];
}

// The running SGR state.
struct Graphics {
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool bold = false;
  bool brightForeground = false;
  bool blink = false;
  bool reverse = false;

  uint8_t attribute() const {
    uint8_t fg = foreground, bg = background;
    if (reverse) std::swap(fg, bg);
    const uint8_t bright = (bold || brightForeground) ? 0x08 : 0;
    return static_cast<uint8_t>((blink ? 0x80 : 0) | (bg << 4) | fg | bright);
  }

  void apply(const std::vector<int>& params) {
    if (params.empty()) {
      *this = Graphics();
      return;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      const int p = params[i];
      if (p == 0) {
        *this = Graphics();
      } else if (p == 1) {
        bold = true;
      } else if (p == 22) {
        bold = false;
      } else if (p == 5 || p == 6) {
        blink = true;
      } else if (p == 25) {
        blink = false;
      } else if (p == 7) {
        reverse = true;
      } else if (p == 27) {
        reverse = false;
      } else if (p >= 30 && p <= 37) {
        foreground = ansiColour(p - 30), brightForeground = false;
      } else if (p == 39) {
        foreground = 7, brightForeground = false;
      } else if (p >= 40 && p <= 47) {
        background = ansiColour(p - 40);
      } else if (p == 49) {
        background = 0;
      } else if (p >= 90 && p <= 97) {
        foreground = ansiColour(p - 90), brightForeground = true;
      } else if (p >= 100 && p <= 107) {
        background = ansiColour(p - 100);
      } else if ((p == 38 || p == 48) && i + 1 < params.size()) {
        // Extended colours: 5;n (palette) or 2;r;g;b (true colour).
        if (params[i + 1] == 5 && i + 2 < params.size()) {
          const int n = params[i + 2];
          if (n >= 0 && n < 16 && p == 38) foreground = ansiColour(n), brightForeground = n >= 8;
          if (n >= 0 && n < 16 && p == 48) background = ansiColour(n);
          i += 2;
        } else if (params[i + 1] == 2) {
          i += 4;
        } else {
          i += 1;
        }
      }
    }
  }
};

class CellWriter {
 public:
  void put(uint8_t character, uint8_t attribute) {
    cells_.push_back(character);
    cells_.push_back(attribute);
    if (++column_ == kScreenColumns) {
      column_ = 0;
      wrapped_ = true;
    } else {
      wrapped_ = false;
    }
  }
  void lineEnd() {
    if (wrapped_) {
      wrapped_ = false;  // the line filled to column 80 has wrapped already
      return;
    }
    do put(' ', kPlainAttribute);
    while (column_ != 0);
    wrapped_ = false;
  }
  void forward(int n) {
    for (int i = 0; i < n && column_ < kScreenColumns - 1; ++i) put(' ', kPlainAttribute);
  }
  void tab(uint8_t attribute) {
    do put(' ', attribute);
    while (column_ % 8 != 0);
  }
  std::vector<uint8_t> take() { return std::move(cells_); }

 private:
  std::vector<uint8_t> cells_;
  int column_ = 0;
  bool wrapped_ = false;
};

}  // namespace

std::vector<uint8_t> toCodePage437(const std::vector<uint8_t>& text) {
  size_t start = 0;
  if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) start = 3;
  std::vector<uint32_t> codePoints;
  bool beyondAscii = false;
  if (!decodeUtf8(text, start, codePoints, beyondAscii) || !beyondAscii) {
    return std::vector<uint8_t>(text.begin() + static_cast<long>(start), text.end());
  }
  static const std::map<uint32_t, uint8_t> kReverse = [] {
    std::map<uint32_t, uint8_t> m;
    for (int i = 0; i < 128; ++i) m[kCp437High[i]] = static_cast<uint8_t>(0x80 + i);
    return m;
  }();
  std::vector<uint8_t> out;
  out.reserve(codePoints.size());
  for (uint32_t cp : codePoints) {
    if (cp < 0x80) {
      out.push_back(static_cast<uint8_t>(cp));
    } else {
      const auto it = kReverse.find(cp);
      out.push_back(it == kReverse.end() ? '?' : it->second);
    }
  }
  return out;
}

std::vector<uint8_t> plainTextComment(const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> text = toCodePage437(file);
  std::vector<uint8_t> out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::vector<uint8_t> ansiToCells(const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> text = toCodePage437(file);
  CellWriter cells;
  Graphics graphics;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = text[i];
    if (c == 0x1A) break;
    if (c == 0x1B) {
      if (i + 1 >= text.size()) break;
      if (text[i + 1] != '[') {
        ++i;  // a two-byte escape: ignored
        continue;
      }
      // Control sequence: parameters, intermediates, one final byte.
      size_t j = i + 2;
      std::vector<int> params;
      int current = -1;
      bool privateMode = false;
      while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x3F) {
        const uint8_t p = text[j];
        if (p >= '0' && p <= '9') {
          current = (current < 0 ? 0 : current) * 10 + (p - '0');
          if (current > 9999) current = 9999;
        } else if (p == ';') {
          params.push_back(current < 0 ? 0 : current);
          current = -1;
        } else if (p == '?' || p == '<' || p == '=' || p == '>') {
          privateMode = true;
        }
        ++j;
      }
      if (current >= 0) params.push_back(current);
      if (j >= text.size()) break;  // cut off: nothing more to show
      const uint8_t final = text[j];
      if (!privateMode && final == 'm') {
        graphics.apply(params);
      } else if (!privateMode && final == 'C') {
        cells.forward(params.empty() || params[0] == 0 ? 1 : params[0]);
      }
      i = j;
      continue;
    }
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      cells.lineEnd();
    } else if (c == '\n') {
      cells.lineEnd();
    } else if (c == '\t') {
      cells.tab(graphics.attribute());
    } else if (c == 0x07 || c == 0x08) {
      continue;
    } else {
      cells.put(c, graphics.attribute());
    }
  }
  return cells.take();
}

}  // namespace sfx::pack
