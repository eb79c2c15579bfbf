// Reading a block's code table: the pre-code, then the code lengths sent
// through it, then the decoding table.
#pragma once

#include <stdint.h>

#include "engine/BitInput.h"
#include "engine/CodeTable.h"

namespace sfx {

enum class TableResult : uint8_t { kOk, kInvalid, kTruncated };

constexpr uint32_t kMainSymbols = 272;
constexpr uint32_t kLengthSymbols = 254;
constexpr uint32_t kPreCodeSymbols = 19;

// Reads the code of n symbols into `table` (capacity in entries). The
// pre-code table is built at `preCodeTable`, which may be the place of a
// table that is built after this one.
TableResult readCodeTable(BitInput& in, uint32_t n, CodeEntry* table, uint32_t capacity,
                          CodeEntry* preCodeTable, uint32_t preCodeCapacity, uint8_t* lengths,
                          CodeEntry* order);

}  // namespace sfx
