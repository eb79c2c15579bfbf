// Placeholder.
#include "container/ArchiveLocation.h"
#include "run/RunState.h"

namespace sfx {

bool findArchiveStart(Platform&, FileHandle, uint32_t*) { return false; }
HeaderCheck readArchiveHeader(RunState&) { return HeaderCheck::kShort; }

}  // namespace sfx
