// The chain of trailing blocks (comments, recovery record), walked backwards
// from the end of the file.
#pragma once

namespace sfx {

struct RunState;

void walkTrailingBlocks(RunState& state);

}  // namespace sfx
