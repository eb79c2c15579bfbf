// Placeholder.
#include "extract/PrefixStore.h"

namespace sfx {

void savePrefixBytes(RunState&, const uint8_t*, uint32_t, uint32_t, uint32_t) {}
void copySharedPrefix(RunState&) {}
bool copyToOutput(RunState&, FileHandle, uint32_t) { return false; }

}  // namespace sfx
