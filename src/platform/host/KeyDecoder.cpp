// Table-driven where the keyboard is regular (typewriter keys), a small
// state machine where terminals are not (escape sequences). Every path ends
// in a key event: an unknown or cut-off sequence is a key with no character
// code, never a lost key and never Esc.
#include "platform/host/KeyDecoder.h"

#include "platform/host/TextScreen.h"

namespace sfx {

namespace {

constexpr uint8_t kEsc = 0x1B;

// Scan codes of the printable ASCII characters 20h-7Eh on a US keyboard.
constexpr uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29};       // xyz{|}~

KeyEvent extended(uint8_t scan) { return KeyEvent{0, scan}; }

// The key of a "CSI n ~" sequence.
uint8_t tildeKeyScan(int n) {
  switch (n) {
    case 1: case 7: return kScanHome;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(kScanF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(kScanF1 + 5 + n - 17);
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return kScanUnknown;
  }
}

// The key of a sequence's final letter (cursor keys, and F1-F4 as SS3 or
// CSI with modifiers send them).
uint8_t letterKeyScan(int letter) {
  switch (letter) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<uint8_t>(kScanF1 + letter - 'P');
    case 'Z': return kScanTab;  // Shift-Tab
    default: return kScanUnknown;
  }
}

}  // namespace

uint8_t scanCodeFor(uint8_t character) {
  switch (character) {
    case 0x08: return kScanBackspace;
    case 0x09: return kScanTab;
    case 0x0D: return kScanEnter;
    case 0x1B: return kScanEsc;
    case 0x7F: return kScanBackspace;  // Ctrl-Backspace
    default: break;
  }
  if (character >= 0x01 && character <= 0x1A) return kPrintableScan['a' + character - 1 - 0x20];
  if (character >= 0x20 && character < 0x7F) return kPrintableScan[character - 0x20];
  return 0;
}

KeyEvent keyFromByte(uint8_t byte) {
  if (byte == 0) return extended(kScanF1);  // stands for any key without a character code
  return KeyEvent{byte, scanCodeFor(byte)};
}

int TerminalKeyDecoder::take(int waitMs) {
  if (pushedBack_ >= 0) {
    int byte = pushedBack_;
    pushedBack_ = -1;
    return byte;
  }
  return source_.nextByte(waitMs);
}

KeyEvent TerminalKeyDecoder::next() {
  int byte = take(-1);
  if (byte < 0) return endOfInputKey();
  if (byte == kEsc) return afterEscape();
  if (byte == 0x7F) return KeyEvent{0x08, kScanBackspace};  // the Backspace key
  if (byte >= 0xC0) return utf8(byte);
  return keyFromByte(static_cast<uint8_t>(byte));
}

KeyEvent TerminalKeyDecoder::afterEscape() {
  int byte = take(kSequenceWaitMs);
  if (byte < 0) return KeyEvent{kEsc, kScanEsc};
  if (byte == '[') return controlSequence();
  if (byte == 'O') {
    int letter = take(kSequenceWaitMs);
    if (letter < 0) return extended(scanCodeFor('o'));  // Alt-Shift-O typed alone
    return extended(letterKeyScan(letter));
  }
  if (byte >= 0x20 && byte < 0x7F) return extended(scanCodeFor(static_cast<uint8_t>(byte)));  // Alt
  // Esc followed by another Esc or control key: this Esc stands alone.
  pushedBack_ = byte;
  return KeyEvent{kEsc, kScanEsc};
}

KeyEvent TerminalKeyDecoder::controlSequence() {
  // CSI: parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, one final
  // byte 40h-7Eh. Only the first numeric parameter matters here.
  int first = -1;
  bool inFirst = true;
  int byte = take(kSequenceWaitMs);
  if (byte < 0) return extended(scanCodeFor('['));  // Alt-[ typed alone
  if (byte == '[') {
    // The Linux console's F1-F5: ESC [ [ A to E.
    int letter = take(kSequenceWaitMs);
    if (letter >= 'A' && letter <= 'E') return extended(static_cast<uint8_t>(kScanF1 + letter - 'A'));
    return extended(kScanUnknown);
  }
  for (int length = 0; length < 32; ++length) {
    if (byte < 0) return extended(kScanUnknown);  // cut off
    if (byte >= '0' && byte <= '9') {
      if (inFirst) first = (first < 0 ? 0 : first) * 10 + (byte - '0');
      if (first > 1000) first = 1000;
    } else if (byte >= 0x30 && byte <= 0x3F) {
      inFirst = false;
    } else if (byte >= 0x20 && byte <= 0x2F) {
      inFirst = false;
    } else if (byte >= 0x40 && byte <= 0x7E) {
      if (byte == '~') return extended(tildeKeyScan(first));
      return extended(letterKeyScan(byte));
    } else {
      // Not part of a sequence: it starts the next key.
      pushedBack_ = byte;
      return extended(kScanUnknown);
    }
    byte = take(kSequenceWaitMs);
  }
  return extended(kScanUnknown);
}

KeyEvent TerminalKeyDecoder::utf8(int lead) {
  int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  uint32_t codePoint = static_cast<uint32_t>(lead & (0x3F >> continuation));
  for (int i = 0; i < continuation; ++i) {
    int byte = take(kSequenceWaitMs);
    if (byte < 0 || (byte & 0xC0) != 0x80) {
      if (byte >= 0) pushedBack_ = byte;
      return extended(kScanUnknown);
    }
    codePoint = (codePoint << 6) | static_cast<uint32_t>(byte & 0x3F);
  }
  int code = cp437FromCodePoint(codePoint);
  if (code < 0) return extended(kScanUnknown);
  return KeyEvent{static_cast<uint8_t>(code), 0};  // typed as Alt+keypad on the PC: no scan code
}

}  // namespace sfx
