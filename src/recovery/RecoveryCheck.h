// Verifying the archive against its recovery record and rebuilding damaged
// sectors in place.
#pragma once

namespace sfx {

struct RunState;

// Entered with the archive handle at the record's first byte and the
// record's trailer in state.trailer.
void checkRecoveryRecord(RunState& state);

}  // namespace sfx
