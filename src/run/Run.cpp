// Placeholder.
#include "run/Run.h"
#include "run/RunState.h"

namespace sfx {

uint8_t runProgram(RunState&) { return kExitOk; }
void earlyExit(RunState& s) { s.ended = true; }
void endProgram(RunState& s) { s.ended = true; }

}  // namespace sfx
