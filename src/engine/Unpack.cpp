// Placeholder until the decoder lands.
#include "engine/Engine.h"

namespace sfx {

uint16_t unpack(WorkSegment&, ReadFn, WriteFn) { return kUnpackBadTable; }

}  // namespace sfx
