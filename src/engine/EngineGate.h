// The program's way into the engine.
//
// The engine works inside the WorkSegment and hands its callbacks pointers
// into it. The program's callbacks take those buffers as FarBytes, since in
// the real-mode DOS build the WorkSegment is a segment of its own: there the
// gate runs `unpack` on a stack inside the WorkSegment with every data
// segment register pointing at it (the engine then needs nothing else), and
// switches back to the program's segment and stack around each callback.
// On the host the gate is a plain call.
#pragma once

#include <stdint.h>

#include "engine/Engine.h"
#include "platform/FarBytes.h"

namespace sfx {

struct StreamReader {
  int16_t (*call)(void* context, FarBytes buffer, uint16_t count);
  void* context;
};

struct StreamWriter {
  uint16_t (*call)(void* context, FarBytes buffer, uint16_t count);
  void* context;
};

// `unpack` over the WorkSegment with the program's callbacks.
uint16_t unpackStream(WorkSegment* workSegment, StreamReader read, StreamWriter write);

// The WorkSegment as bytes the program can reach (the stored method's chunk
// buffer).
FarBytes workSegmentBytes(WorkSegment* workSegment);

}  // namespace sfx
