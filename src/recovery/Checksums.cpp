// The recovery record's two detectors: an 8-bit check byte per sector from a
// 16-bit rotate-and-add register, and a 16-bit integrity value folded from
// the check bytes and the parity block. Both only detect damage.
#include "recovery/Checksums.h"

namespace sfx {

uint8_t sectorCheckByte(const uint8_t* sector, uint16_t size) {
  uint16_t h = 0x5A37;
  for (uint16_t i = 0; i < size; ++i) {
    h = static_cast<uint16_t>((h & 0xFF00) | ((h ^ sector[i]) & 0xFF));
    h = static_cast<uint16_t>((h << 3) | (h >> 13));
    h = static_cast<uint16_t>((h & 0xFF00) | (((h & 0xFF) + (h >> 8)) & 0xFF));
  }
  return static_cast<uint8_t>((h & 0xFF) ^ (h >> 8));
}

uint16_t foldCheckByte(uint16_t sum, uint8_t checkByte) {
  uint16_t carry = sum >> 15;
  sum = static_cast<uint16_t>((sum << 1) | carry);
  uint8_t low = static_cast<uint8_t>((sum & 0xFF) + checkByte + carry);
  return static_cast<uint16_t>((sum & 0xFF00) | low);
}

uint32_t foldParityWord(uint32_t sum, uint32_t word) {
  uint32_t carry = sum >> 31;
  sum = (sum << 1) | carry;
  return sum + word + carry;
}

}  // namespace sfx
