/*
 * Runs unpack over a fresh WorkSegment, filled with 0xA5 or zeros, with readChunk and record as
 * its callbacks, both sharing one Context. readChunk hands over the next slice of the stream.
 * record appends each handed buffer to the run's output, logs its size and may ask to stop. A
 * buffer that lies outside the segment sets 0xEEEE, and runUnpack keeps that value over unpack's
 * own result.
 */
#include "EngineFixture.h"

#include <algorithm>
#include <cstring>

namespace sfx::test {

namespace {

struct Context {
  const std::vector<uint8_t>* stream;
  size_t at = 0;
  const UnpackOptions* options;
  UnpackRun* run;
  WorkSegment* segment;
};

int16_t readChunk(void* context, uint8_t* buffer, uint16_t count) {
  Context& c = *static_cast<Context*>(context);
  ++c.run->readCalls;
  // The slice is capped by the request, options.chunk and what is left, so once the stream is used
  // up every call returns 0.
  const size_t n = std::min<size_t>({count, c.options->chunk, c.stream->size() - c.at});
  if (n > 0) std::memcpy(buffer, c.stream->data() + c.at, n);
  c.at += n;
  c.run->bytesDelivered += static_cast<uint32_t>(n);
  return static_cast<int16_t>(n);
}

uint16_t record(void* context, uint8_t* buffer, uint16_t count) {
  Context& c = *static_cast<Context*>(context);
  c.run->output.insert(c.run->output.end(), buffer, buffer + count);
  c.run->calls.push_back(count);
  // Pointers stay inside the WorkSegment.
  if (buffer < c.segment->bytes || buffer + count > c.segment->bytes + kWorkSegmentSize) c.run->result = 0xEEEE;
  // Only the call whose index equals stopAtCall answers stopValue; with the default of -1 no call
  // matches and every answer is 0.
  return static_cast<int>(c.run->calls.size()) - 1 == c.options->stopAtCall ? c.options->stopValue : 0;
}

}  // namespace

UnpackRun runUnpack(const std::vector<uint8_t>& stream, const UnpackOptions& options) {
  auto segment = std::make_unique<WorkSegment>();
  std::memset(segment->bytes, options.dirtySegment ? 0xA5 : 0, kWorkSegmentSize);
  UnpackRun run;
  Context context{&stream, 0, &options, &run, segment.get()};
  const uint16_t result = unpack(*segment, ReadFn{readChunk, &context}, WriteFn{record, &context});
  if (run.result != 0xEEEE) run.result = result;
  return run;
}

}  // namespace sfx::test
