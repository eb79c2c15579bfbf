// The WorkSegment: the one 65,536-byte block the program works in.
//
// It is obtained once at start-up. During a call of `unpack` the engine owns
// it: the window and its overflow area lie together at its start, and the
// engine's tables and input buffer lie behind them. Between calls the stored
// method uses the first 63,488 bytes as its chunk buffer.
#pragma once

#include <stdint.h>

namespace sfx {

constexpr uint32_t kWorkSegmentSize = 65536;
constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kOverflowSize = 768;

struct alignas(64) WorkSegment {
  uint8_t bytes[kWorkSegmentSize];
};

static_assert(sizeof(WorkSegment) == kWorkSegmentSize, "WorkSegment is one 64 KB block");

}  // namespace sfx
