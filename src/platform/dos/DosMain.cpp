// The DOS program's entry from the start-up code: the run over the DOS
// platform; the exit code goes back to DOS (INT 21h/4Ch in Start.S).
#include "platform/dos/DosPlatform.h"
#include "run/Run.h"
#include "run/RunState.h"

namespace {

sfx::DosPlatform gPlatform;
sfx::RunState gState;

}  // namespace

extern "C" uint8_t dosMain() {
  sfx::initRunState(gState, gPlatform);
  return sfx::runProgram(gState);
}
