// Placeholder.
#include "recovery/Checksums.h"

namespace sfx {

uint8_t sectorCheckByte(const uint8_t*, uint16_t) { return 0; }
uint16_t foldCheckByte(uint16_t s, uint8_t) { return s; }
uint32_t foldParityWord(uint32_t e, uint32_t) { return e; }

}  // namespace sfx
