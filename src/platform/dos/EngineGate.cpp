// The program's side of the gate into the WorkSegment (see Gate.S).
#include "engine/EngineGate.h"

extern "C" uint16_t runInWorkSegment(uint16_t segment);

namespace {

// The callbacks of the one stream being unpacked; the engine is never
// re-entered, so one set is enough.
sfx::StreamReader gReader;
sfx::StreamWriter gWriter;
uint16_t gSegment;

}  // namespace

extern "C" int16_t gateRead(uint32_t offset, uint32_t count) {
  return gReader.call(gReader.context, sfx::FarBytes{static_cast<uint16_t>(offset), gSegment},
                      static_cast<uint16_t>(count));
}

extern "C" uint16_t gateWrite(uint32_t offset, uint32_t count) {
  return gWriter.call(gWriter.context, sfx::FarBytes{static_cast<uint16_t>(offset), gSegment},
                      static_cast<uint16_t>(count));
}

namespace sfx {

uint16_t unpackStream(WorkSegment* workSegment, StreamReader read, StreamWriter write) {
  gReader = read;
  gWriter = write;
  gSegment = farBlock(workSegment).segment;
  return runInWorkSegment(gSegment);
}

FarBytes workSegmentBytes(WorkSegment* workSegment) { return farBlock(workSegment); }

}  // namespace sfx
