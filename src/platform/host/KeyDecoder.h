// Key presses as the BIOS keyboard service would report them, made from the
// bytes a Linux program receives.
//
// Two sources:
// - Not a terminal (a pipe, a file): each byte is one key press whose
//   character code is the byte; 1Bh is Esc (scan code 1) and 00h a key with
//   no character code. After the end of the input every further key press is
//   Enter, never Esc, so a script that runs out of keys answers prompts in
//   the harmless way and never ends the run.
// - A terminal in raw mode: Esc alone is scan code 1, but the same byte also
//   opens the sequences of arrows and function keys. They arrive as one
//   burst, so a lone 1Bh followed by a short silence is Esc; a 1Bh followed
//   by a sequence becomes the extended key (character code 0, its scan
//   code); 1Bh followed by another key is Alt with that key. UTF-8 input is
//   turned back into its CP437 code where the PC has that glyph.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

// Scan codes of the keys the decoder produces beyond the typewriter keys.
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanF1 = 0x3B;  // F1 to F10 are 3Bh to 44h
constexpr uint8_t kScanF11 = 0x85;
constexpr uint8_t kScanF12 = 0x86;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPageUp = 0x49;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanPageDown = 0x51;
constexpr uint8_t kScanInsert = 0x52;
constexpr uint8_t kScanDelete = 0x53;
constexpr uint8_t kScanUnknown = 0x00;  // a sequence the decoder does not know

// The US-layout scan code of the key that types ASCII `character` (control
// codes: the Ctrl combination); 0 for bytes no key types.
uint8_t scanCodeFor(uint8_t character);

// One key from a byte of non-terminal input.
KeyEvent keyFromByte(uint8_t byte);
// The key press reported once the input has ended.
inline KeyEvent endOfInputKey() { return KeyEvent{0x0D, kScanEnter}; }

// Where terminal bytes come from.
class ByteSource {
 public:
  static constexpr int kTimeout = -1;  // nothing arrived within the wait
  static constexpr int kEnd = -2;      // the input has ended
  // The next byte (0-255), waiting at most `waitMs` milliseconds, or for
  // ever when `waitMs` is negative.
  virtual int nextByte(int waitMs) = 0;

 protected:
  ~ByteSource() = default;
};

// Decodes terminal input one key at a time.
class TerminalKeyDecoder {
 public:
  // How long a lone 1Bh waits for the rest of a sequence.
  static constexpr int kSequenceWaitMs = 40;

  explicit TerminalKeyDecoder(ByteSource& source) : source_(source) {}
  KeyEvent next();

 private:
  int take(int waitMs);
  KeyEvent afterEscape();
  KeyEvent controlSequence();
  KeyEvent utf8(int lead);

  ByteSource& source_;
  int pushedBack_ = -1;  // a byte read ahead that starts the next key
};

}  // namespace sfx
