// Placeholder.
#include "extract/OutputSplitter.h"

namespace sfx {

uint16_t splitBlock(void*, uint8_t*, uint16_t) { return 1; }

}  // namespace sfx
