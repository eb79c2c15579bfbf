// Placeholder.
#include "container/Directory.h"
#include "run/RunState.h"

namespace sfx {

bool firstFileRecord(RunState&) { return false; }
bool nextFileRecord(RunState&) { return false; }
void resetPathPool(DirectoryState& d) { d.pathPoolNext = 0; }

}  // namespace sfx
