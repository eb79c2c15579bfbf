// Plain and coloured text comments.
//
// Coloured text: the program writes each cell with the BIOS at the cursor
// (the cursor stays) and then echoes its character by teletype (the cursor
// moves, or a control acts). The cells are therefore whole screen rows: an
// ANSI text is first drawn on a virtual 80-column screen, as a DOS ANSI
// driver draws it (cursor moves, save and restore, erasing, colours, wrap
// at column 80, tab stops), and the rows it used are written out cell by
// cell, so that the teletype's own wrap takes each to the next line and
// every cell, also the blank ones, overwrites what the screen held.
//
// Where a DOS driver and today's terminals differ, this follows the one
// that ANSI art is mostly made for and viewed with:
//  - a line of exactly 80 characters followed by a line end gives no blank
//    line (the wrap waits for the next character, as on a terminal; a DOS
//    console wraps at once);
//  - a lone LF starts a new line, as text files from Unix expect;
//  - TAB writes blanks in the current colours up to the next stop (DOS
//    expands tabs so; a terminal only moves the cursor);
//  - control characters other than CR, LF, TAB, BS, BEL, ESC and SUB show
//    their glyphs, as DOS shows them (a terminal ignores them);
//  - ESC[2J also moves the cursor home, as DOS ANSI.SYS does;
//  - the screen is as tall as the text: rows are counted from the top of
//    the text, where a 25-row DOS screen would scroll and count from its
//    top row.
#include "pack/TextComments.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sfx::pack {
namespace {

constexpr int kMaxRows = 2000;  // the screen's height: lower rows are drawn on its last one
constexpr int kMaxParameter = 9999;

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


struct Cell {
  uint8_t character;
  uint8_t attribute;
};

// The virtual screen and its cursor.
class AnsiScreen {
 public:
  void put(uint8_t character, uint8_t attribute) {
    if (pendingWrap_) {
      pendingWrap_ = false;
      column_ = 0;
      down(1);
    }
    cell(row_, column_) = {character, attribute};
    if (column_ < kScreenColumns - 1) {
      ++column_;
    } else if (wrap_) {
      pendingWrap_ = true;  // the wrap happens with the next character
    }
  }
  void carriageReturn() { column_ = 0, pendingWrap_ = false; }
  void newLine() {
    carriageReturn();
    down(1);
  }
  void tab(uint8_t attribute) {
    const int stop = std::min((column_ / 8 + 1) * 8, kScreenColumns - 1);
    pendingWrap_ = false;
    while (column_ < stop) cell(row_, column_++) = {' ', attribute};
  }
  void up(int n) { row_ = std::max(0, row_ - n), pendingWrap_ = false; }
  void down(int n) { row_ = std::min(kMaxRows - 1, row_ + n), pendingWrap_ = false; }
  void forward(int n) { column_ = std::min(kScreenColumns - 1, column_ + n), pendingWrap_ = false; }
  void back(int n) { column_ = std::max(0, column_ - n), pendingWrap_ = false; }
  void moveTo(int row, int column) {
    row_ = std::clamp(row, 0, kMaxRows - 1);
    column_ = std::clamp(column, 0, kScreenColumns - 1);
    pendingWrap_ = false;
  }
  void save() { savedRow_ = row_, savedColumn_ = column_; }
  void restore() { moveTo(savedRow_, savedColumn_); }
  void setWrap(bool on) { wrap_ = on; }

  // ESC[nJ: 0 from the cursor to the end, 1 from the start to the cursor,
  // 2 everything (and the cursor home).
  void eraseDisplay(int mode, uint8_t attribute) {
    if (mode == 2) {
      rows_.clear();
      blank_ = attribute;
      moveTo(0, 0);
      return;
    }
    const int used = static_cast<int>(rows_.size());
    if (mode == 0) {
      eraseLine(0, attribute);
      for (int r = row_ + 1; r < used; ++r) fill(r, 0, kScreenColumns, attribute);
    } else if (mode == 1) {
      for (int r = 0; r < row_; ++r) fill(r, 0, kScreenColumns, attribute);
      eraseLine(1, attribute);
    }
  }
  // ESC[nK: 0 from the cursor to the end of the line, 1 from its start to
  // the cursor, 2 the whole line.
  void eraseLine(int mode, uint8_t attribute) {
    if (mode == 0) fill(row_, column_, kScreenColumns, attribute);
    if (mode == 1) fill(row_, 0, column_ + 1, attribute);
    if (mode == 2) fill(row_, 0, kScreenColumns, attribute);
  }

  // The rows used, as cells; blanks in plain colours at the end of the
  // last row are left out (the cursor stays after the last visible cell).
  std::vector<uint8_t> cells() const {
    std::vector<uint8_t> out;
    for (const auto& row : rows_) {
      for (const Cell& c : row) out.push_back(c.character), out.push_back(c.attribute);
    }
    while (out.size() >= 2 && out[out.size() - 2] == ' ' && out.back() == kPlainAttribute) out.resize(out.size() - 2);
    return out;
  }

 private:
  Cell& cell(int row, int column) {
    while (static_cast<int>(rows_.size()) <= row) {
      rows_.emplace_back();
      rows_.back().fill({' ', blank_});
    }
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
  }
  void fill(int row, int from, int to, uint8_t attribute) {
    for (int c = from; c < to; ++c) cell(row, c) = {' ', attribute};
  }

  std::vector<std::array<Cell, kScreenColumns>> rows_;
  int row_ = 0, column_ = 0;
  int savedRow_ = 0, savedColumn_ = 0;
  bool pendingWrap_ = false;
  bool wrap_ = true;
  uint8_t blank_ = kPlainAttribute;  // what erased and untouched cells hold
};

}  // namespace

std::vector<uint8_t> toCodePage437(const std::vector<uint8_t>& text, CodePageCounts* counts) {
  std::vector<uint8_t> out;
  for (uint32_t cp : decodeText(text)) {
    out.push_back(cp < 0x20 || cp == 0x7F ? static_cast<uint8_t>(cp)
                                          : codePage437Byte(cp, Controls::kConsole, counts));
  }
  return out;
}

std::vector<uint8_t> plainTextComment(const std::vector<uint8_t>& file, CodePageCounts* counts) {
  const std::vector<uint8_t> text = toCodePage437(file, counts);
  std::vector<uint8_t> out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::vector<uint8_t> ansiToCells(const std::vector<uint8_t>& file, CodePageCounts* counts) {
  const std::vector<uint32_t> text = decodeText(file);
  AnsiScreen screen;
  Graphics graphics;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = text[i];
    if (c == 0x1A) break;  // SUB: the end of a DOS text; a SAUCE record may follow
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
      uint32_t marker = 0;
      while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x3F) {
        const uint32_t p = text[j];
        if (p >= '0' && p <= '9') {
          current = std::min((current < 0 ? 0 : current) * 10 + static_cast<int>(p - '0'), kMaxParameter);
        } else if (p == ';') {
          params.push_back(current < 0 ? 0 : current);
          current = -1;
        } else if (p == '?' || p == '<' || p == '=' || p == '>') {
          marker = p;
        }
        ++j;
      }
      if (current >= 0) params.push_back(current);
      if (j >= text.size()) break;  // cut off: nothing more to show
      const uint32_t final = text[j];
      i = j;
      const int first = params.empty() ? 0 : params[0];
      const int count = std::max(first, 1);  // a missing or zero count is 1
      if (marker != 0) {
        // Line wrap on and off (ESC[?7h / ESC[?7l; ANSI.SYS writes =7h).
        if ((marker == '?' || marker == '=') && first == 7 && (final == 'h' || final == 'l')) {
          screen.setWrap(final == 'h');
        }
        continue;
      }
      switch (final) {
        case 'm': graphics.apply(params); break;
        case 'A': screen.up(count); break;
        case 'B': screen.down(count); break;
        case 'C': screen.forward(count); break;
        case 'D': screen.back(count); break;
        case 'H':
        case 'f': screen.moveTo(count - 1, std::max(params.size() > 1 ? params[1] : 0, 1) - 1); break;
        case 's': screen.save(); break;
        case 'u': screen.restore(); break;
        case 'J': screen.eraseDisplay(first, graphics.attribute()); break;
        case 'K': screen.eraseLine(first, graphics.attribute()); break;
        default: break;  // anything else changes nothing on the screen
      }
      continue;
    }
    if (c == '\r') {
      // CR LF is one line end; a lone CR returns to the line's start.
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
        screen.newLine();
      } else {
        screen.carriageReturn();
      }
    } else if (c == '\n') {
      screen.newLine();
    } else if (c == '\t') {
      screen.tab(graphics.attribute());
    } else if (c == 0x08) {
      screen.back(1);
    } else if (c == 0x07) {
      continue;  // the bell
    } else if (c < 0x20 || c == 0x7F) {
      screen.put(static_cast<uint8_t>(c), graphics.attribute());
    } else {
      screen.put(codePage437Byte(c, Controls::kTeletype, counts), graphics.attribute());
    }
  }
  return screen.cells();
}

std::vector<uint8_t> plainTextComment(const std::vector<uint8_t>& file, const std::string& name, Log& log) {
  CodePageCounts counts;
  std::vector<uint8_t> out = plainTextComment(file, &counts);
  const std::string note = codePageNote("comment " + name, counts);
  if (!note.empty()) log.note(note);
  return out;
}

std::vector<uint8_t> ansiToCells(const std::vector<uint8_t>& file, const std::string& name, Log& log) {
  CodePageCounts counts;
  std::vector<uint8_t> out = ansiToCells(file, &counts);
  const std::string note = codePageNote("comment " + name, counts);
  if (!note.empty()) log.note(note);
  return out;
}

}  // namespace sfx::pack
