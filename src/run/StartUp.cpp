// The banner and the program's own path.
//
// The banner is kept scrambled in the program's data, so that the text does
// not stand in the executable as plain bytes; it is unscrambled one byte at a
// time as it is printed. The table is made at compile time from the text.
//
// The own path stands behind the environment strings; the block comes from
// outside the program, so every step is bounded by its size.
#include "run/StartUp.h"

#include "run/Console.h"

namespace sfx {

namespace {

consteval StoredBanner scrambleBanner(const char* text) {
  StoredBanner stored{};
  uint16_t i = 0;
  for (; text[i] != 0 && i < kBannerSize - 1; ++i) {
    stored.bytes[i] = static_cast<uint8_t>((static_cast<uint8_t>(text[i]) ^ kBannerXor) + kBannerAdd);
  }
  // The stored form of 0 fills the rest, the end marker among it.
  for (; i < kBannerSize; ++i) stored.bytes[i] = static_cast<uint8_t>((0 ^ kBannerXor) + kBannerAdd);
  return stored;
}

}  // namespace

constexpr StoredBanner kStoredBanner = scrambleBanner("sfx86 self-extractor for DOS\r\n");

void printBanner(Platform& platform) {
  for (uint16_t i = 0; i < kBannerSize; ++i) {
    const uint8_t plain = static_cast<uint8_t>((kStoredBanner.bytes[i] - kBannerAdd) ^ kBannerXor);
    if (plain == 0) return;
    printChar(platform, plain);
  }
}

void findOwnPath(Platform& platform, char* ownPath, uint16_t size) {
  ownPath[0] = 0;
  uint16_t blockSize = 0;
  const uint8_t* block = platform.environmentBlock(&blockSize);
  if (!block) return;
  uint16_t at = 0;
  // Skip the name=value strings up to the empty one that ends them.
  while (at < blockSize && block[at] != 0) {
    while (at < blockSize && block[at] != 0) ++at;
    ++at;  // behind the string's zero byte
  }
  // The empty string, then the 16-bit count.
  if (blockSize < 3 || at > blockSize - 3) return;
  at = static_cast<uint16_t>(at + 3);
  uint16_t n = 0;
  while (n + 1u < size && at < blockSize && block[at] != 0) ownPath[n++] = static_cast<char>(block[at++]);
  ownPath[n] = 0;
}

}  // namespace sfx
