// Cuts the unpacked solid stream into files.
#pragma once

#include <stdint.h>

#include "platform/FarBytes.h"

namespace sfx {

struct RunState;

// WriteFn of the data stream; context is the RunState. Returns 1 once the
// last file is done or a write has failed.
uint16_t splitBlock(void* runState, FarBytes buffer, uint16_t count);

// After a data phase that ended cleanly: the files whose empty range begins
// exactly where the stream ended were never reached by a block; creates them
// as a block would have.
void finishFilesAtStreamEnd(RunState& state);

// After the data phase: an output file still open was left incomplete; it is
// closed and deleted. True when there was one.
bool discardIncompleteOutput(RunState& state);

}  // namespace sfx
