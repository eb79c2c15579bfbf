// The delta filter and the stored method.
//
// The delta coding runs over the whole data stream as one sequence, so each
// direction keeps its last plain byte from call to call. The splitter
// decodes a block on entry and encodes it again on the way out: both passes
// see the same plain bytes, so the engine gets its history back unchanged.
#include "extract/DeltaStored.h"

#include "engine/EngineGate.h"
#include "engine/StreamAdapters.h"
#include "extract/OutputSplitter.h"
#include "run/RunState.h"

namespace sfx {

void deltaDecode(RunState& state, FarBytes buffer, uint16_t count) {
  uint8_t x = state.extract.deltaDecodeState;
  for (uint16_t i = 0; i < count; ++i) {
    const FarBytes at = farAt(buffer, i);
    x = static_cast<uint8_t>(farGet(at) + x);
    farPut(at, x);
  }
  state.extract.deltaDecodeState = x;
}

void deltaEncode(RunState& state, FarBytes buffer, uint16_t count) {
  uint8_t y = state.extract.deltaEncodeState;
  for (uint16_t i = 0; i < count; ++i) {
    const FarBytes at = farAt(buffer, i);
    const uint8_t plain = farGet(at);
    farPut(at, static_cast<uint8_t>(plain - y));
    y = plain;
  }
  state.extract.deltaEncodeState = y;
}

void unpackStored(RunState& state) {
  const FarBytes chunk = workSegmentBytes(state.workSegment);
  state.keyPhase = 0;
  for (;;) {
    // A full chunk is an ordinary delivery: the count is unsigned here.
    const uint16_t delivered =
        static_cast<uint16_t>(readArchive(&state, chunk, static_cast<uint16_t>(kStoredChunkSize)));
    if (delivered == 0) return;
    if (splitBlock(&state, chunk, delivered) != 0) return;
  }
}

}  // namespace sfx
