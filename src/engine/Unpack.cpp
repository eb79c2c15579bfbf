// `unpack`: one stream, block by block, from ReadFn to WriteFn.
//
// The outcome when a stream breaks off: a table that cannot be built gives
// kUnpackBadTable, input that ends while bits are still needed gives
// kUnpackTruncated; in both cases everything decoded before that point from
// bits that were really delivered is handed over by the last flush. Only a
// bad table turns into success when that last WriteFn call asks to stop (the
// consumer has all it wanted); a cut-off stream stays a failure.
#include "engine/Engine.h"

#include "engine/BitInput.h"
#include "engine/BlockDecoder.h"
#include "engine/CodeTable.h"
#include "engine/TableReader.h"
#include "engine/WindowOutput.h"
#include "platform/Bytes.h"

namespace sfx {

uint16_t unpack(WorkSegment& workSegment, ReadFn read, WriteFn write) {
  uint8_t* const base = workSegment.bytes;
  // The whole window, so that matches reaching before the stream read zeros
  // and nothing of an earlier call can show through.
  fillBytes(base + layout::kWindow, 0, kWindowSize + kOverflowSize);

  BitInput in;
  in.start(base + layout::kInput, read);
  WindowOutput out;
  out.start(base + layout::kWindow, write);
  CodeEntry* const mainTable = reinterpret_cast<CodeEntry*>(base + layout::kMainTable);
  CodeEntry* const lengthTable = reinterpret_cast<CodeEntry*>(base + layout::kLengthTable);
  uint8_t* const lengths = base + layout::kCodeLengths;
  CodeEntry* const order = reinterpret_cast<CodeEntry*>(base + layout::kCodeOrder);
  static_assert(sizeof(DistanceSlot) * kDistanceSlots == layout::kDistanceSlotsSize, "slot table size");
  DistanceSlot* const slots = reinterpret_cast<DistanceSlot*>(base + layout::kDistanceSlots);
  initDistanceSlots(slots);
  const BlockTables tables{mainTable, lengthTable, slots};

  uint16_t result = kUnpackOk;
  uint32_t startBit = 0;
  if (!in.getBits(1, startBit)) return kUnpackTruncated;  // nothing decoded, nothing to hand over
  for (;;) {
    // The pre-code is built where the length table goes: it is done with
    // before the length table is built.
    TableResult table = readCodeTable(in, kMainSymbols, mainTable, layout::kMainTableEntries, lengthTable,
                                      layout::kLengthTableEntries, lengths, order);
    if (table == TableResult::kOk)
      table = readCodeTable(in, kLengthSymbols, lengthTable, layout::kLengthTableEntries, lengthTable,
                            layout::kLengthTableEntries, lengths, order);
    if (table != TableResult::kOk) {
      result = table == TableResult::kInvalid ? kUnpackBadTable : kUnpackTruncated;
      break;
    }
    if (!out.flushTest()) return kUnpackOk;
    const BlockEnd end = decodeBlockSymbols(in, out, tables);
    if (end == BlockEnd::kStop) return kUnpackOk;
    uint32_t endBit = 0;
    if (end == BlockEnd::kTruncated || !in.getBits(1, endBit)) {
      result = kUnpackTruncated;
      break;
    }
    if (endBit == 1) break;
  }
  if (out.lastFlush() && result == kUnpackBadTable) result = kUnpackOk;
  return result;
}

}  // namespace sfx
