// Decoding the symbols of one block into the window.
#pragma once

#include <stdint.h>

#include "engine/BitInput.h"
#include "engine/CodeTable.h"
#include "engine/WindowOutput.h"

namespace sfx {

enum class BlockEnd : uint8_t { kEndOfBlock, kStop, kTruncated };

struct BlockTables {
  const CodeEntry* main;    // literals 0-255, distance slots 256-271
  const CodeEntry* length;  // match length - 3
};

// Decodes literals and matches up to and including the end-of-block mark,
// making the flush tests on the way. kStop: WriteFn asked to stop.
// kTruncated: the input ended inside a symbol; nothing of it was output.
BlockEnd decodeBlockSymbols(BitInput& in, WindowOutput& out, const BlockTables& tables);

}  // namespace sfx
