// Key decoding: terminal byte bursts (Esc alone vs. sequences) and the
// byte-per-key rule of non-terminal input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/KeyDecoder.h"

namespace sfx {
namespace {

// Both markers are negative, so they cannot collide with script byte values 0 to 255.
constexpr int kPause = -100;  // a silence between bursts in a script
constexpr int kEndMark = -200;

// Bytes as a terminal delivers them: bursts separated by pauses. A pause is
// seen only by a reader that waits for a limited time; a reader that waits
// for ever sleeps through it.
class ScriptedBytes final : public ByteSource {
 public:
  explicit ScriptedBytes(std::vector<int> script) : script_(std::move(script)) {}
  // With a limited wait (waitMs >= 0), one pause is consumed and reported as kTimeout. With an
  // endless wait, every pause in a row is skipped. The script {0x1B, kPause, 'y'} gives 0x1B, then
  // kTimeout, then 'y' to a limited reader.
  int nextByte(int waitMs) override {
    while (position_ < script_.size() && script_[position_] == kPause) {
      if (waitMs >= 0) {
        ++position_;
        return kTimeout;
      }
      ++position_;
    }
    // The position never moves past kEndMark, so every later call also returns kEnd.
    if (position_ >= script_.size() || script_[position_] == kEndMark) return kEnd;
    return script_[position_++];
  }

 private:
  std::vector<int> script_;
  size_t position_ = 0;
};

// Casting through unsigned char keeps high bytes such as 0xC3 at 195, instead of turning them into
// negative values that could collide with the markers.
std::vector<int> bytes(const std::string& s) {
  std::vector<int> out;
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  return out;
}

struct TerminalCase {
  const char* name;
  std::vector<int> input;
  std::vector<KeyEvent> keys;
};

class TerminalKeys : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalKeys, DecodeToBiosKeyEvents) {
  const TerminalCase& c = GetParam();
  ScriptedBytes source(c.input);
  TerminalKeyDecoder decoder(source);
  // Only as many keys are read as the case lists, so any input left over is not checked.
  for (size_t i = 0; i < c.keys.size(); ++i) {
    KeyEvent key = decoder.next();
    EXPECT_EQ(key.charCode, c.keys[i].charCode) << "key " << i;
    EXPECT_EQ(key.scanCode, c.keys[i].scanCode) << "key " << i;
  }
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const KeyEvent kEscKey{0x1B, 1};
const KeyEvent kEnter{0x0D, 0x1C};

// Each case names its input and the keys expected in order. Pauses decide whether 0x1B is a lone
// Esc or starts a sequence, and end of input yields Enter on every later read.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalKeys,
    testing::Values(
        TerminalCase{"LoneEscBeforePause", {0x1B, kPause, 'y'}, {kEscKey, {'y', 0x15}}},
        TerminalCase{"EscAtEndOfInput", {0x1B}, {kEscKey, kEnter}},
        TerminalCase{"TwoEscapesInOneBurst", {0x1B, 0x1B, kPause}, {kEscKey, kEscKey}},
        TerminalCase{"ArrowKeys", join({bytes("\x1b[A"), bytes("\x1b[B"), bytes("\x1b[C"), bytes("\x1b[D")}),
                     {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}}},
        TerminalCase{"ApplicationModeArrowAndSs3FunctionKeys", join({bytes("\x1bOA"), bytes("\x1bOP"), bytes("\x1bOS")}),
                     {{0, 0x48}, {0, 0x3B}, {0, 0x3E}}},
        TerminalCase{"TildeKeys",
                     join({bytes("\x1b[2~"), bytes("\x1b[3~"), bytes("\x1b[5~"), bytes("\x1b[6~"), bytes("\x1b[15~"),
                           bytes("\x1b[21~"), bytes("\x1b[24~"), bytes("\x1b[1~"), bytes("\x1b[4~")}),
                     {{0, 0x52}, {0, 0x53}, {0, 0x49}, {0, 0x51}, {0, 0x3F}, {0, 0x44}, {0, 0x86}, {0, 0x47}, {0, 0x4F}}},
        TerminalCase{"ModifiedArrowIgnoresModifier", bytes("\x1b[1;5Cq"), {{0, 0x4D}, {'q', 0x10}}},
        TerminalCase{"LinuxConsoleF1", bytes("\x1b[[A"), {{0, 0x3B}}},
        TerminalCase{"UnknownSequenceIsNoCharacterNotEsc", bytes("\x1b[99x"), {{0, 0}}},
        TerminalCase{"SequenceCutOffByPause", {0x1B, '[', '1', kPause, 'n'}, {{0, 0}, {'n', 0x31}}},
        TerminalCase{"AltLetter", {0x1B, 'x', kPause}, {{0, 0x2D}}},
        TerminalCase{"LettersBothCases", bytes("yYnN"), {{'y', 0x15}, {'Y', 0x15}, {'n', 0x31}, {'N', 0x31}}},
        TerminalCase{"EnterBackspaceTabSpace", {0x0D, 0x7F, 0x09, ' '},
                     {kEnter, {0x08, 0x0E}, {0x09, 0x0F}, {' ', 0x39}}},
        TerminalCase{"CtrlLetter", {0x01, 0x1A}, {{0x01, 0x1E}, {0x1A, 0x2C}}},
        TerminalCase{"Utf8GlyphsBecomeCp437", bytes("\xc3\xbc\xc3\x84\xe2\x96\x91"), {{0x81, 0}, {0x8E, 0}, {0xB0, 0}}},
        TerminalCase{"Utf8WithoutCp437Glyph", join({bytes("\xe2\x82\xac"), bytes("a")}), {{0, 0}, {'a', 0x1E}}},
        TerminalCase{"EndOfInputIsEnterForEver", {'a', kEndMark}, {{'a', 0x1E}, kEnter, kEnter, kEnter}}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// keyFromByte maps each byte on its own, with no lookahead. A byte outside the scan table keeps
// its character code with scan code 0, as 0xE4 shows.
TEST(PipedKeys, EachByteIsOneKeyWithItsCharacterCode) {
  struct Case {
    uint8_t byte;
    KeyEvent key;
  };
  const Case cases[] = {
      {0x1B, {0x1B, 1}},      // Esc by scan code
      {0x00, {0x00, 0x3B}},   // a key without a character code
      {'y', {'y', 0x15}},     {'Y', {'Y', 0x15}}, {'1', {'1', 0x02}}, {'\r', {'\r', 0x1C}},
      {'\n', {'\n', 0x24}},   {0x7F, {0x7F, 0x0E}}, {0xE4, {0xE4, 0}},
  };
  for (const Case& c : cases) {
    KeyEvent key = keyFromByte(c.byte);
    EXPECT_EQ(key.charCode, c.key.charCode) << int(c.byte);
    EXPECT_EQ(key.scanCode, c.key.scanCode) << int(c.byte);
  }
  // Only 1Bh is Esc: no other byte may end a run by accident.
  for (int b = 0; b < 256; ++b) {
    // This checks all 256 byte values except 1Bh against the Esc scan code.
    if (b != 0x1B) EXPECT_NE(keyFromByte(static_cast<uint8_t>(b)).scanCode, kScanEsc) << b;
  }
  // This is the key returned for every read after input ends.
  EXPECT_EQ(endOfInputKey().charCode, 0x0D);
  EXPECT_EQ(endOfInputKey().scanCode, kScanEnter);
}

}  // namespace
}  // namespace sfx
