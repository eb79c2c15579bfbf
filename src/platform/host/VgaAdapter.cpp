// Placeholder.
#include "platform/host/VgaAdapter.h"

namespace sfx {

VgaAdapter::VgaAdapter() : memory_(4 * 65536) {}
bool VgaAdapter::setMode(uint16_t) { return false; }
void VgaAdapter::setWindow(uint8_t, uint16_t) {}
void VgaAdapter::portWrite(uint16_t, uint8_t) {}
void VgaAdapter::videoWrite(uint16_t, const uint8_t*, uint16_t) {}
void VgaAdapter::setPaletteRegisters(const uint8_t*) {}
void VgaAdapter::setDacBlock(uint8_t, uint16_t, const uint8_t*) {}
void VgaAdapter::writeCharAttr(uint8_t, uint8_t, uint16_t) {}
void VgaAdapter::teletype(uint8_t) {}
VgaAdapter::Image VgaAdapter::render() const { return {}; }
uint8_t VgaAdapter::cellCharacter(int, int) const { return 0; }
uint8_t VgaAdapter::cellAttribute(int, int) const { return 0; }

}  // namespace sfx
