// The decoder's call contract: `unpack` pulls compressed bytes through a
// ReadFn and hands unpacked bytes to a WriteFn, working only inside the
// WorkSegment its caller lends it.
#pragma once

#include <stdint.h>

#include "engine/WorkSegment.h"

namespace sfx {

// Stores up to `count` bytes at `buffer` and returns how many; 0 or less
// (as a signed 16-bit value) means the input has ended. Every delivery but
// the last of a stream must be even.
struct ReadFn {
  int16_t (*call)(void* context, uint8_t* buffer, uint16_t count);
  void* context;
};

// Takes `count` (never 0) unpacked bytes; returns 0 to go on or 1 to stop.
// The bytes must be unchanged when it returns: they stay the history.
struct WriteFn {
  uint16_t (*call)(void* context, uint8_t* buffer, uint16_t count);
  void* context;
};

constexpr uint16_t kUnpackOk = 0;
constexpr uint16_t kUnpackBadTable = 2;
// The stream needed bits after ReadFn reported the end of its input.
constexpr uint16_t kUnpackTruncated = 3;

uint16_t unpack(WorkSegment& workSegment, ReadFn read, WriteFn write);

}  // namespace sfx
