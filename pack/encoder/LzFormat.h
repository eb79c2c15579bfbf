// The symbol alphabet of the compressed stream as the encoder sees it: what a
// literal and a match turn into (main-code symbol, distance-slot extra field,
// length-code symbol). Kept in one place so the parsers' cost models and the
// block writer can never disagree about a match's shape.
#pragma once

#include <bit>
#include <cstdint>

namespace sfx::pack {

constexpr int kMainSymbols = 272;       // 0-255 literals, 256-271 distance slots
constexpr int kLengthSymbols = 254;     // length = symbol + 3
constexpr int kPreCodeSymbols = 19;
constexpr int kEndOfBlockSymbol = 271;  // slot 15 with the field 0x3FFF
constexpr uint32_t kEndOfBlockField = 0x3FFF;
constexpr int kMaxCodeLength = 16;

constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 256;
constexpr uint32_t kMaxDistance = 32767;  // 32,768 would read as the end-of-block mark
constexpr uint32_t kWindowSize = 32768;
// At the start of a stream the history holds this many zero bytes.
constexpr uint32_t kZeroHistory = 256;

// One parsed item: a literal (length 0, value in `distance`) or a match.
struct LzItem {
  uint16_t length;
  uint16_t distance;
  static LzItem literal(uint8_t value) { return {0, value}; }
  static LzItem match(uint32_t length, uint32_t distance) {
    return {static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
  }
  bool isLiteral() const { return length == 0; }
};

// Slot 0 is distance 1, slot 1 distance 2, slot s >= 2 covers
// 2^(s-1)+1 .. 2^s with s-1 extra bits.
inline uint32_t distanceSlot(uint32_t distance) {
  return distance == 1 ? 0 : static_cast<uint32_t>(std::bit_width(distance - 1));
}
inline uint32_t slotExtraBits(uint32_t slot) { return slot < 2 ? 0 : slot - 1; }

// The same for hot loops over items that must not branch on their kind
// (half of such branches would be mispredicted): all ones for a match, zero
// for a literal, whose distance field holds its byte; its slot arithmetic
// runs too and the caller masks it off.
inline uint32_t matchMask(const LzItem& item) { return 0u - static_cast<uint32_t>(item.length != 0); }
// distanceSlot without a branch: bit_width(distance - 1), with 0 for 0.
inline uint32_t distanceSlotFlat(uint32_t distance) {
  const uint32_t x = distance - 1;
  return (32 - static_cast<uint32_t>(__builtin_clz(x | 1)) - (x == 0)) & 31;
}
inline uint32_t slotExtraBitsFlat(uint32_t slot) { return slot - (slot != 0); }
inline uint32_t slotExtraValue(uint32_t distance, uint32_t slot) {
  return slot < 2 ? 0 : distance - 1 - (1u << (slot - 1));
}

}  // namespace sfx::pack
