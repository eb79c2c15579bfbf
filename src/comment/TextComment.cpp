// Text comments pass through one 4096-byte buffer whatever their size: a
// plain comment goes to standard output byte by byte, an attributed one to
// the screen through the BIOS, each cell written with its attribute first
// and then with teletype output so that the cursor moves (and CR, LF, BS and
// BEL act) as the console would move it.
#include "comment/TextComment.h"

#include "container/Format.h"
#include "run/Console.h"
#include "run/Run.h"
#include "run/RunState.h"

namespace sfx {

namespace {

const char kPressAnyKey[] = "\r\nPress any key to continue$";
const char kErasePrompt[] = "\r                         \r$";  // 25 blanks

constexpr uint8_t kPlainAttribute = 0x07;
// Enough blanks to reach from the cursor over the next line: the prompt's
// line is then plain whatever colours the comment left there.
constexpr uint16_t kBlanksBeforePrompt = 160;

void showCells(Platform& platform, const uint8_t* bytes, uint16_t count) {
  // An odd last byte has no attribute and is not shown.
  for (uint16_t i = 0; i + 1 < count; i += 2) {
    platform.biosWriteCharAttr(bytes[i], bytes[i + 1], 1);
    platform.biosTeletype(bytes[i]);
  }
}

}  // namespace

void showTextComment(RunState& state, FileHandle file, uint8_t blockType) {
  Platform& platform = *state.platform;
  uint8_t* buffer = state.copyBuffer;
  for (;;) {
    uint16_t got = 0;
    // A failed read ends the comment like its end would: the prompt still
    // follows, and nothing is read again.
    if (!platform.read(file, buffer, kCopyBufferSize, &got) || got == 0) break;
    if (got > kCopyBufferSize) got = kCopyBufferSize;
    if (blockType == kBlockCellComment) {
      showCells(platform, buffer, got);
    } else {
      for (uint16_t i = 0; i < got; ++i) printChar(platform, buffer[i]);
    }
  }

  platform.biosWriteCharAttr(' ', kPlainAttribute, kBlanksBeforePrompt);
  printText(platform, kPressAnyKey);
  KeyEvent key = readKey(platform);
  if (key.scanCode == kScanEsc) {
    earlyExit(state);
    return;
  }
  printText(platform, kErasePrompt);
}

}  // namespace sfx
