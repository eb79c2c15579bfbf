// Placeholder.
#include "extract/DeltaStored.h"

namespace sfx {

void deltaDecode(RunState&, uint8_t*, uint16_t) {}
void deltaEncode(RunState&, uint8_t*, uint16_t) {}
void unpackStored(RunState&) {}

}  // namespace sfx
