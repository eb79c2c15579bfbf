/*
 * Zeroes the whole RunState, then stores the platform pointer and sets each of its four handles to
 * kNoFile.
 */
#include "run/RunState.h"

#include "platform/Bytes.h"

namespace sfx {

const char kDirTempName[] = "$DIR$KI$.TM~";
const char kRepTempName[] = "$REP$TMP.TM~";

void initRunState(RunState& state, Platform& platform) {
  fillBytes(&state, 0, sizeof state);
  state.platform = &platform;
  state.archive = kNoFile;
  state.dirTemp = kNoFile;
  state.repTemp = kNoFile;
  state.extract.outputFile = kNoFile;
}

}  // namespace sfx
