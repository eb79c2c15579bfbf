// Placeholder.
#include "comment/PictureComment.h"

namespace sfx {

void showPictureComment(RunState&, FileHandle, uint8_t) {}

}  // namespace sfx
