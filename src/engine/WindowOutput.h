// The window output and the flush schedule.
//
// Output goes straight into the window at the start of the WorkSegment and
// leaves it in place: WriteFn reads 32,768 bytes from the window's start,
// and a flush only moves the few hundred bytes that ran past the window's
// end back to its start. The flush test comes at fixed points (each block
// start, after every match, after every fourth literal in a row), which
// fixes the sizes of the WriteFn calls exactly.
//
// Window invariant: the byte d back from the output position (d <= 32,767)
// is at pos - d, or at pos - d + 32,768 when that lies before the window's
// start; a copy that then runs over the window's end reads on in the
// overflow area, which still holds the bytes the last flush moved away (at
// least 256, and such a copy reads fewer). Before the first flush the output
// runs from the window's end; the whole window is zeroed at the start of a
// call, so a distance reaching before the first output byte reads zeros.
#pragma once

#include <stdint.h>

#include "engine/Engine.h"
#include "engine/WorkSegment.h"
#include "platform/Bytes.h"

namespace sfx {

// A flush test at or past this output position flushes.
constexpr uint32_t kFlushPoint = kWindowSize + 256;

struct WindowOutput {
  uint8_t* window;
  uint32_t pos;        // next output byte, from the window's start
  uint32_t runStart;   // pos at the last flush test: (pos - runStart) & 3
                       // literals since then count towards the next test
  bool firstFlushPending;
  WriteFn write;

  void start(uint8_t* windowStart, WriteFn writer) {
    window = windowStart;
    pos = runStart = kWindowSize;
    firstFlushPending = true;
    write = writer;
  }

  // The flush test; false when WriteFn asked to stop.
  bool flushTest() {
    if (pos >= kFlushPoint) {
      if (!firstFlushPending && write.call(write.context, window, static_cast<uint16_t>(kWindowSize)) != 0)
        return false;
      firstFlushPending = false;
      copyBytes(window, window + kWindowSize, pos - kWindowSize);
      pos -= kWindowSize;
    }
    runStart = pos;
    return true;
  }

  // Hands over what is left; true when WriteFn asked to stop.
  bool lastFlush() {
    const uint32_t from = firstFlushPending ? kWindowSize : 0;
    if (pos <= from) return false;
    return write.call(write.context, window + from, static_cast<uint16_t>(pos - from)) != 0;
  }
};

}  // namespace sfx
