// `unpack`: block decoding and window output.
//
// Output goes straight into the window at the start of the WorkSegment and
// leaves it in place: WriteFn reads 32,768 bytes from the window's start,
// and a flush only moves the few hundred bytes that ran past the window's
// end back to its start. The flush test comes at fixed points (each block
// start, after every match, after every fourth literal in a row), which
// fixes the sizes of the WriteFn calls exactly.
//
// Window invariant: the byte d back from the output position (d <= 32,767)
// is at position - d, or at position - d + 32,768 when that lies before the
// window's start; a copy that then runs over the window's end reads on in
// the overflow area, which still holds the bytes the last flush moved away.
// Before the first flush the output runs from the window's end; the whole
// window is zeroed at the start, so a distance reaching before the first
// output byte reads zeros.
#include "engine/Engine.h"

#include "engine/BitInput.h"
#include "engine/CodeTable.h"
#include "engine/TableReader.h"
#include "platform/Bytes.h"

namespace sfx {

namespace {

constexpr uint32_t kFlushPoint = kWindowSize + 256;  // flush test fires at or past this
constexpr uint32_t kEndOfBlockDistance = 32768;      // slot 15 with all 14 extra bits set

// Window output and the flush schedule.
struct Output {
  uint8_t* window;
  uint32_t pos;        // next output byte, from the window's start
  uint32_t runStart;   // pos at the last flush test; literals since then = pos - runStart
  bool firstFlushPending;
  WriteFn write;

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

enum class BlockEnd : uint8_t { kEndOfBlock, kStop, kTruncated };

struct Tables {
  CodeEntry* main;
  CodeEntry* length;
};

// Distance of slot s >= 2 before its extra field: 2^(s-1) + 1.
inline uint32_t slotBase(uint32_t slot) { return (1u << (slot - 1)) + 1; }

BlockEnd decodeBlock(BitInput& in, Output& out, const Tables& tables) {
  uint8_t* const window = out.window;
  for (;;) {
    const uint32_t symbol = in.decodeSymbol(tables.main);
    if (symbol == kNoSymbol) return BlockEnd::kTruncated;
    if (symbol < 256) {
      window[out.pos++] = static_cast<uint8_t>(symbol);
      if (((out.pos - out.runStart) & 3) == 0 && !out.flushTest()) return BlockEnd::kStop;
      continue;
    }
    const uint32_t slot = symbol - 256;
    uint32_t distance = slot + 1;
    if (slot >= 2) {
      uint32_t extra = 0;
      if (!in.getBits(slot - 1, extra)) return BlockEnd::kTruncated;
      distance = slotBase(slot) + extra;
      if (distance == kEndOfBlockDistance) return BlockEnd::kEndOfBlock;
    }
    const uint32_t lengthSymbol = in.decodeSymbol(tables.length);
    if (lengthSymbol == kNoSymbol) return BlockEnd::kTruncated;
    const uint32_t length = lengthSymbol + 3;
    uint32_t from = out.pos >= distance ? out.pos - distance : out.pos + kWindowSize - distance;
    for (uint32_t i = 0; i < length; ++i) window[out.pos++] = window[from++];
    if (!out.flushTest()) return BlockEnd::kStop;
  }
}

}  // namespace

uint16_t unpack(WorkSegment& workSegment, ReadFn read, WriteFn write) {
  uint8_t* const base = workSegment.bytes;
  fillBytes(base + layout::kWindow, 0, kWindowSize + kOverflowSize);

  BitInput in;
  in.start(base + layout::kInput, read);
  Output out{base + layout::kWindow, kWindowSize, kWindowSize, true, write};
  const Tables tables{reinterpret_cast<CodeEntry*>(base + layout::kMainTable),
                      reinterpret_cast<CodeEntry*>(base + layout::kLengthTable)};
  uint8_t* const lengths = base + layout::kCodeLengths;
  CodeEntry* const order = reinterpret_cast<CodeEntry*>(base + layout::kCodeOrder);

  uint16_t result = kUnpackOk;
  uint32_t startBit = 0;
  if (!in.getBits(1, startBit)) return kUnpackTruncated;  // nothing decoded, nothing to hand over
  for (;;) {
    TableResult table = readCodeTable(in, kMainSymbols, tables.main, layout::kMainTableEntries,
                                      tables.length, layout::kLengthTableEntries, lengths, order);
    if (table == TableResult::kOk)
      table = readCodeTable(in, kLengthSymbols, tables.length, layout::kLengthTableEntries,
                            tables.length, layout::kLengthTableEntries, lengths, order);
    if (table != TableResult::kOk) {
      result = table == TableResult::kInvalid ? kUnpackBadTable : kUnpackTruncated;
      break;
    }
    if (!out.flushTest()) return kUnpackOk;
    const BlockEnd end = decodeBlock(in, out, tables);
    if (end == BlockEnd::kStop) return kUnpackOk;
    uint32_t endBit = 0;
    if (end == BlockEnd::kTruncated || !in.getBits(1, endBit)) {
      result = kUnpackTruncated;
      break;
    }
    if (endBit == 1) break;
  }
  // A stop asked by the last WriteFn call makes a bad table a success (the
  // consumer has all it wanted); a cut-off stream stays a failure.
  if (out.lastFlush() && result == kUnpackBadTable) result = kUnpackOk;
  return result;
}

}  // namespace sfx
