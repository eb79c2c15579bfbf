// ANSI comments against a real terminal: each text is shown in an 80-column
// tmux pane and the pane's cells (characters and colours, read back with
// capture-pane) are compared with the cells the writer makes.
//
// The texts keep to what a DOS ANSI driver and a terminal draw alike; where
// they differ (a line end right after column 80, a lone LF, TAB over
// colour, ESC[2J without a following ESC[H, glyphs of control characters,
// bright backgrounds) the writer's choice is tested on its own in
// TextCommentsTest. capture-pane does not report the colour of erased cells
// that were never written, so beyond the end of a captured line only the
// blank is compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Processes.h"
#include "pack/TextComments.h"

namespace sfx::pack {
namespace {

constexpr int kPaneRows = 40;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};
using Grid = std::vector<std::vector<Cell>>;

std::string tmuxPath() {
  for (const char* path : {"/usr/bin/tmux", "/usr/local/bin/tmux"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// The terminal's side: the pane's lines as capture-pane -e gives them, or
// empty if tmux could not show them (the reason in `failure`).
std::vector<std::string> showInTmuxOnce(const std::string& text, std::string& failure) {
  char pattern[] = "/tmp/sfx86-tmux-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string file = dir + "/text.ans";
  std::ofstream(file, std::ios::binary) << text;
  const std::string tmux = tmuxPath();
  // A server of its own for every showing: a killed server can still hold
  // its socket while the next one starts.
  static int showings = 0;
  const std::string socket =
      "sfx86-test-" + std::to_string(getpid()) + "-" + std::to_string(++showings);
  // The pane shows the file, then signals; the test waits for the signal.
  const std::string command = "cat '" + file + "'; '" + tmux + "' -L " + socket + " wait-for -S drawn; sleep 60";
  const test::RunResult started =
      test::runBinary(tmux, {"-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y",
                             std::to_string(kPaneRows), command},
                      dir);
  const test::RunResult waited =
      test::runBinary("/usr/bin/timeout", {"20", tmux, "-L", socket, "wait-for", "drawn"}, dir);
  // The signal can reach the server before it has read all that cat wrote
  // to the pane: capture until two captures in a row agree.
  test::RunResult capture;
  std::string previous;
  bool drawn = false;
  for (int attempt = 0; attempt < 100 && started.exitCode == 0; ++attempt) {
    capture = test::runBinary(tmux, {"-L", socket, "capture-pane", "-p", "-e"}, dir);
    const bool shown = capture.out.find_first_not_of(" \n") != std::string::npos;
    if (shown && capture.out == previous) {
      drawn = true;
      break;
    }
    previous = capture.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  test::runBinary(tmux, {"-L", socket, "kill-server"}, dir);
  std::system(("rm -rf '" + dir + "'").c_str());
  if (!drawn) {
    failure = "new-session exit " + std::to_string(started.exitCode) + " (" + started.err +
              "), wait-for exit " + std::to_string(waited.exitCode) + " (" + waited.err +
              "), capture (" + capture.err + ")";
    return {};
  }
  std::vector<std::string> lines;
  std::string line;
  for (char c : capture.out) {
    if (c == '\n') lines.push_back(line), line.clear();
    else line += c;
  }
  return lines;
}

// A loaded machine can lose a tmux server now and then; a few tries tell
// that apart from a terminal that draws nothing.
std::vector<std::string> showInTmux(const std::string& text, std::string& failure) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<std::string> lines = showInTmuxOnce(text, failure);
    if (!lines.empty()) return lines;
  }
  return {};
}

// The terminal's colours as a DOS attribute: bold and the 90s are the
// bright foreground, reverse swaps the colours (the brightness stays with
// the foreground shown), blink is the top bit.
struct Pen {
  int foreground = 7, background = 0;
  bool bright = false, blink = false, reverse = false;

  void apply(const std::vector<int>& params) {
    static const int kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (params.empty()) *this = Pen();
    for (int p : params) {
      if (p == 0) *this = Pen();
      else if (p == 1) bright = true;
      else if (p == 22) bright = false;
      else if (p == 5) blink = true;
      else if (p == 25) blink = false;
      else if (p == 7) reverse = true;
      else if (p == 27) reverse = false;
      else if (p >= 30 && p <= 37) foreground = kDos[p - 30];
      else if (p == 39) foreground = 7;
      else if (p >= 40 && p <= 47) background = kDos[p - 40];
      else if (p == 49) background = 0;
      else if (p >= 90 && p <= 97) foreground = kDos[p - 90] | 8;
    }
  }
  uint8_t attribute() const {
    int fg = foreground & 7, bg = background;
    if (reverse) std::swap(fg, bg);
    const int light = (bright || foreground & 8) ? 8 : 0;
    return static_cast<uint8_t>((blink ? 0x80 : 0) | bg << 4 | fg | light);
  }
};

Grid parseCapture(const std::vector<std::string>& lines) {
  Grid grid;
  Pen pen;  // capture-pane carries the colours on from line to line
  for (const std::string& line : lines) {
    std::vector<Cell> row;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        size_t j = i + 2;
        std::vector<int> params;
        int current = -1;
        while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == ';')) {
          if (line[j] == ';') params.push_back(current < 0 ? 0 : current), current = -1;
          else current = (current < 0 ? 0 : current) * 10 + (line[j] - '0');
          ++j;
        }
        if (current >= 0) params.push_back(current);
        if (j < line.size() && line[j] == 'm') pen.apply(params);
        i = j + 1;
        continue;
      }
      // One UTF-8 character, to its code page 437 glyph.
      size_t length = 1;
      const auto lead = static_cast<unsigned char>(line[i]);
      if (lead >= 0xF0) length = 4;
      else if (lead >= 0xE0) length = 3;
      else if (lead >= 0xC0) length = 2;
      const std::string utf8 = line.substr(i, length);
      i += length;
      const std::vector<uint8_t> glyph = toCodePage437(std::vector<uint8_t>(utf8.begin(), utf8.end()));
      row.push_back({glyph.empty() ? uint8_t{'?'} : glyph[0], pen.attribute()});
    }
    grid.push_back(row);
  }
  while (!grid.empty() && grid.back().empty()) grid.pop_back();
  return grid;
}

Grid writerGrid(const std::string& text) {
  const std::vector<uint8_t> cells = ansiToCells(std::vector<uint8_t>(text.begin(), text.end()));
  Grid grid;
  for (size_t i = 0; i + 1 < cells.size(); i += 2) {
    if (i / 2 % 80 == 0) grid.emplace_back();
    grid.back().push_back({cells[i], cells[i + 1]});
  }
  return grid;
}

// Differences as readable lines, at most a few.
std::vector<std::string> compare(const Grid& terminal, const Grid& writer) {
  std::vector<std::string> problems;
  const size_t rows = std::max(terminal.size(), writer.size());
  for (size_t r = 0; r < rows && problems.size() < 8; ++r) {
    for (size_t c = 0; c < 80 && problems.size() < 8; ++c) {
      const bool captured = r < terminal.size() && c < terminal[r].size();
      const Cell t = captured ? terminal[r][c] : Cell{};
      const Cell w = r < writer.size() && c < writer[r].size() ? writer[r][c] : Cell{};
      // A blank shows only its background; uncaptured cells only the blank.
      const uint8_t mask = !captured ? 0x00 : t.character == ' ' ? 0xF0 : 0xFF;
      if (t.character != w.character || (t.attribute & mask) != (w.attribute & mask)) {
        char text[96];
        std::snprintf(text, sizeof text, "row %zu column %zu: terminal %02X/%02X, writer %02X/%02X", r, c,
                      t.character, t.attribute, w.character, w.attribute);
        problems.push_back(text);
      }
    }
  }
  return problems;
}

TEST(AnsiAgainstTerminal, TheWriterDrawsWhatTmuxDraws) {
  if (tmuxPath().empty()) GTEST_SKIP() << "tmux is not installed (scripts/deps installs it)";
  const std::string line80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "\xe2\x94\x80";  // ─
    return s;
  }();
  struct Case {
    const char* name;
    std::string text;
  } const cases[] = {
      {"a box drawn with up, down and back",
       "\x1b[1;36m\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97\x1b[B\x1b[6D"
       "\xe2\x95\x91\x1b[4C\xe2\x95\x91\x1b[B\x1b[6D"
       "\xe2\x95\x9a\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x9d\x1b[0m"
       "\x1b[A\x1b[5D\x1b[33mHi!\x1b[0m\x1b[3B\r\n"},
      {"positions, save and restore",
       "\x1b[2J\x1b[H\x1b[5;10H\x1b[31mRed\x1b[s\x1b[1;70H\x1b[32mTop right\x1b[u\x1b[34m<-back"
       "\x1b[0m\x1b[3;1fthird\x1b[10;1Hend\r\n"},
      {"lines of exactly 80 columns, and a longer one",
       line80 + "\r\n" + std::string(80, '=') + "next\r\n" + "0123456789012345678901234567890123456789"
           "0123456789012345678901234567890123456789abcde\r\n"},
      {"colours and attributes",
       "\x1b[0;1;33;44m bright yellow on blue \x1b[0;7m reverse \x1b[27;5;35m blink \x1b[0;92;41mgreen on red"
       "\x1b[0m\r\n\x1b[36mcyan \x1b[1mbold\x1b[22m normal\x1b[39;46m default on cyan\x1b[0m\r\n"},
      {"block art moved over itself",
       "\x1b[31m\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\x1b[4D\x1b[B\x1b[32m\xe2\x96\x80\xe2\x96\x80"
       "\xe2\x96\x80\xe2\x96\x80\x1b[A\x1b[33m\xe2\x96\x84\xe2\x96\x8c\xe2\x96\x90\xe2\x96\x91\xe2\x96\x92"
       "\xe2\x96\x93\x1b[0m\r\n\r\n"},
      {"tabs, backspace, erasing",
       "a\tb\tc\r\n12345678\tX\r\nabc\b\bX\r\nABCDEFGH\x1b[4D\x1b[K\r\n"
       "line1\r\nline2\r\nline3\x1b[2A\x1b[3D***\x1b[2B\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string failure;
    const Grid terminal = parseCapture(showInTmux(c.text, failure));
    ASSERT_FALSE(terminal.empty()) << "tmux showed nothing: " << failure;
    EXPECT_EQ(compare(terminal, writerGrid(c.text)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace sfx::pack
