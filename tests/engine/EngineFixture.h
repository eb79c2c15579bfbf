// Runs `unpack` over an in-memory stream and records what it hands over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Engine.h"

namespace sfx::test {

struct UnpackRun {
  uint16_t result = 0;
  std::vector<uint8_t> output;     // every byte handed to WriteFn, in order
  std::vector<uint32_t> calls;     // the count of every WriteFn call
  uint32_t readCalls = 0;          // ReadFn calls, including the one that reports the end
  uint32_t bytesDelivered = 0;
};

struct UnpackOptions {
  uint32_t chunk = 16384;          // ReadFn delivers at most this many bytes per call
  int stopAtCall = -1;             // WriteFn call (from 0) that returns 1
  int stopValue = 1;
  bool dirtySegment = true;        // fill the WorkSegment with junk first
};

UnpackRun runUnpack(const std::vector<uint8_t>& stream, const UnpackOptions& options = {});

}  // namespace sfx::test
