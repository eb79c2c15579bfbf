// The recovery record's check byte and integrity value, shared by the check
// and by the writer that builds records.
#pragma once

#include <stdint.h>

namespace sfx {

uint8_t sectorCheckByte(const uint8_t* sector, uint16_t size);
// One step of the check-byte sum s.
uint16_t foldCheckByte(uint16_t sum, uint8_t checkByte);
// One step of the parity sum e.
uint32_t foldParityWord(uint32_t sum, uint32_t word);

}  // namespace sfx
