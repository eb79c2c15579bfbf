// Placeholder.
#include "comment/TextComment.h"

namespace sfx {

void showTextComment(RunState&, FileHandle, uint8_t) {}

}  // namespace sfx
