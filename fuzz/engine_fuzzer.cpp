// The engine over arbitrary bytes.
//
// Input: two piece-size bytes, a stop byte, then the compressed stream. The
// ReadFn hands the stream out in even pieces of the two sizes in turn (the
// last piece takes whatever is left, odd or not); the WriteFn checks the
// call contract and, when the stop byte says so, asks the engine to stop at
// a given call. A stream that runs to its end is decoded a second time with
// whole 16,384-byte deliveries: the output must not depend on how the input
// was cut.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <string>

#include "GuardedPlatform.h"
#include "engine/Engine.h"
#include "engine/WorkSegment.h"

namespace {

using namespace sfx;
using sfx::fuzz::fail;

constexpr uint16_t kInputRequest = static_cast<uint16_t>(layout::kInputSize);

uint16_t pieceSize(uint8_t selector) {
  if (selector < 128) return static_cast<uint16_t>(2 * (selector + 1));
  if (selector < 255) return static_cast<uint16_t>((selector - 127) * 128);
  return kInputRequest;
}

struct Run {
  WorkSegment* segment;
  const uint8_t* stream;
  size_t size;
  size_t at = 0;
  uint16_t pieces[2];
  unsigned readCalls = 0;
  bool inputEnded = false;

  unsigned stopAtCall = 0;  // 0: never stop
  unsigned writeCalls = 0;
  uint32_t previousCount = 0;
  const uint8_t* previousBuffer = nullptr;
  bool stopped = false;
  uint64_t hash = 1469598103934665603ull;
  uint64_t length = 0;
};

bool insideSegment(const Run& run, const uint8_t* buffer, uint32_t count) {
  const uint8_t* base = run.segment->bytes;
  return buffer >= base && buffer <= base + kWorkSegmentSize && count <= base + kWorkSegmentSize - buffer;
}

int16_t readPieces(void* context, uint8_t* buffer, uint16_t count) {
  Run& run = *static_cast<Run*>(context);
  if (run.inputEnded) fail("ReadFn called after it reported the end of the input");
  if (count == 0 || !insideSegment(run, buffer, count)) fail("ReadFn asked for a buffer outside the WorkSegment");
  size_t take = run.pieces[run.readCalls++ % 2];
  if (take > count) take = count;
  if (take > run.size - run.at) take = run.size - run.at;
  std::memcpy(buffer, run.stream + run.at, take);
  run.at += take;
  if (take == 0) run.inputEnded = true;
  return static_cast<int16_t>(take);
}

uint16_t checkWrite(void* context, uint8_t* buffer, uint16_t count) {
  Run& run = *static_cast<Run*>(context);
  if (run.stopped) fail("WriteFn called after it asked to stop");
  if (count == 0) fail("WriteFn called with no bytes");
  // The output lies in the window and the overflow area behind it; before
  // the first flush it begins at the window's end.
  uint8_t* window = run.segment->bytes + layout::kWindow;
  if (buffer != window && buffer != window + kWindowSize) fail("WriteFn handed neither the window nor its end");
  if (buffer + count > window + kWindowSize + kOverflowSize) fail("WriteFn handed bytes past the overflow area");
  if (count > kWindowSize + 258) fail("WriteFn handed more than 33,026 bytes", std::to_string(count));
  if (run.writeCalls > 0 && (run.previousCount != kWindowSize || run.previousBuffer != window)) {
    fail("a WriteFn call other than the last was not the window's 32,768 bytes", std::to_string(run.previousCount));
  }
  ++run.writeCalls;
  run.previousCount = count;
  run.previousBuffer = buffer;
  uint16_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, buffer + i, 8);
    run.hash = (run.hash ^ word) * 1099511628211ull;
  }
  for (; i < count; ++i) run.hash = (run.hash ^ buffer[i]) * 1099511628211ull;
  run.length += count;
  if (run.stopAtCall != 0 && run.writeCalls == run.stopAtCall) {
    run.stopped = true;
    return 1;
  }
  return 0;
}

WorkSegment* segment() {
  static WorkSegment* block = new WorkSegment;
  // Stale bytes, as memory left by an earlier stream would hold.
  std::memset(block->bytes, 0xA5, sizeof block->bytes);
  return block;
}

uint16_t decode(Run& run) {
  const uint16_t result = unpack(*run.segment, ReadFn{readPieces, &run}, WriteFn{checkWrite, &run});
  if (result != kUnpackOk && result != kUnpackBadTable && result != kUnpackTruncated) {
    fail("unpack returned an undefined result", std::to_string(result));
  }
  // A stop asked in mid-stream ends the call at once with 0. (A stop asked
  // by the last call of a stream that then proves truncated still gives
  // kUnpackTruncated; see RESULTS.md.)
  if (run.stopped && result != kUnpackOk && result != kUnpackTruncated) fail("unpack did not return 0 after WriteFn asked to stop", "result " + std::to_string(result) + " after " + std::to_string(run.writeCalls) + " calls, last of " + std::to_string(run.previousCount));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Run run;
  run.segment = segment();
  run.pieces[0] = pieceSize(data[0]);
  run.pieces[1] = pieceSize(data[1]);
  run.stopAtCall = data[2] < 8 ? data[2] : 0;
  run.stream = data + 3;
  run.size = size - 3;
  const uint16_t result = decode(run);

  if (run.stopAtCall == 0 && (run.pieces[0] != kInputRequest || run.pieces[1] != kInputRequest)) {
    Run whole;
    whole.segment = segment();
    whole.pieces[0] = whole.pieces[1] = kInputRequest;
    whole.stream = run.stream;
    whole.size = run.size;
    const uint16_t wholeResult = decode(whole);
    if (wholeResult != result || whole.length != run.length || whole.hash != run.hash) {
      fail("the output depends on the size of the even deliveries",
           "pieces " + std::to_string(run.pieces[0]) + "/" + std::to_string(run.pieces[1]) + ": result " +
               std::to_string(result) + " length " + std::to_string(run.length) + ", whole: result " +
               std::to_string(wholeResult) + " length " + std::to_string(whole.length));
    }
  }
  return 0;
}
