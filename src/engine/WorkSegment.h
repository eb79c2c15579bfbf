// The WorkSegment: the one 65,536-byte block the program works in.
//
// It is obtained once at start-up. During a call of `unpack` the engine owns
// it: the window and its overflow area lie together at its start, and the
// engine's input buffer and code tables lie behind them. Between calls the
// stored method uses the first 63,488 bytes as its chunk buffer.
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

// The engine's plan of the block during a call (byte offsets). Nothing here
// outlives the call; every call builds what it reads.
namespace layout {

constexpr uint32_t kWindow = 0;
constexpr uint32_t kOverflow = kWindow + kWindowSize;
// Compressed bytes as ReadFn delivers them; the engine always asks for all.
constexpr uint32_t kInput = kOverflow + kOverflowSize;
constexpr uint32_t kInputSize = 16384;
// One length byte per symbol of the table being read.
constexpr uint32_t kCodeLengths = kInput + kInputSize;
constexpr uint32_t kCodeLengthsSize = 288;
// Symbols in code order (by rising length, falling symbol), 16 bits each.
constexpr uint32_t kCodeOrder = kCodeLengths + kCodeLengthsSize;
constexpr uint32_t kCodeOrderSize = 2 * 272;
// Decoding tables of 16-bit entries: an 11-bit first level followed by
// second-level tables for longer codes. The sizes are the most a complete
// code of 272 (main) or 254 (length) symbols with codes of at most 16 bits
// can need: each second-level table of 2^d entries takes at least d + 1 of
// the symbols, so the worst case is as many 32-entry tables as the symbols
// allow, and one of 4 (the smallest size kept) for the rest. The pre-code
// table (7-bit first level, at most 128 + 512 + 256 entries) is built in
// the length table's place: it is done with before the length table is
// built.
constexpr uint32_t kMainTable = kCodeOrder + kCodeOrderSize;
constexpr uint32_t kMainTableEntries = 2048 + 45 * 32 + 4;
constexpr uint32_t kLengthTable = kMainTable + 2 * kMainTableEntries;
constexpr uint32_t kLengthTableEntries = 2048 + 42 * 32 + 4;
// The distance slot table (16 entries of 8 bytes).
constexpr uint32_t kDistanceSlots = kLengthTable + 2 * kLengthTableEntries;
constexpr uint32_t kDistanceSlotsSize = 16 * 8;
constexpr uint32_t kEnd = kDistanceSlots + kDistanceSlotsSize;
// Where the engine runs on a stack of its own (the real-mode DOS build), the
// stack takes the rest of the block, from the top down.
constexpr uint32_t kEngineStackSize = kWorkSegmentSize - kEnd;

static_assert(kEngineStackSize >= 768, "the engine's plan leaves room for its stack");
static_assert(kMainTable % 2 == 0 && kLengthTable % 2 == 0, "tables of 16-bit entries");

}  // namespace layout

}  // namespace sfx
