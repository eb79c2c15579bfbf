// Decoding the symbols of one block into the window.
#pragma once

#include <stdint.h>

#include "engine/BitInput.h"
#include "engine/CodeTable.h"
#include "engine/WindowOutput.h"

namespace sfx {

enum class BlockEnd : uint8_t { kEndOfBlock, kStop, kTruncated };

// A distance slot: the distance before the extra field, the field's width
// and a mask of that width.
struct DistanceSlot {
  uint16_t base;
  uint16_t mask;
  uint32_t extraBits;
};
constexpr uint32_t kDistanceSlots = 16;

// Fills the slot table. It lives in the WorkSegment, built by every call of
// `unpack`: the engine reads no constants from the program's data.
void initDistanceSlots(DistanceSlot* slots);

struct BlockTables {
  const CodeEntry* main;      // literals 0-255, distance slots 256-271
  const CodeEntry* length;    // match length - 3
  const DistanceSlot* slots;  // kDistanceSlots entries
};

// Decodes literals and matches up to and including the end-of-block mark,
// making the flush tests on the way. kStop: WriteFn asked to stop.
// kTruncated: the input ended inside a symbol; nothing of it was output.
BlockEnd decodeBlockSymbols(BitInput& in, WindowOutput& out, const BlockTables& tables);

}  // namespace sfx
