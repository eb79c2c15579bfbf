// Placeholder.
#include "container/TrailingBlocks.h"
#include "run/RunState.h"

namespace sfx {

void walkTrailingBlocks(RunState&) {}

}  // namespace sfx
