// The gate where the WorkSegment is ordinary memory: a plain call.
#include "engine/EngineGate.h"

namespace sfx {

uint16_t unpackStream(WorkSegment* workSegment, StreamReader read, StreamWriter write) {
  return unpack(*workSegment, ReadFn{read.call, read.context}, WriteFn{write.call, write.context});
}

FarBytes workSegmentBytes(WorkSegment* workSegment) { return workSegment->bytes; }

}  // namespace sfx
