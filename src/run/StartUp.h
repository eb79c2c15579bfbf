// Start-up steps of the run: the banner and the program's own path.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

constexpr uint16_t kBannerSize = 82;
constexpr uint8_t kBannerAdd = 0x3B;
constexpr uint8_t kBannerXor = 0xA5;

// The banner as stored: each byte is (plain ^ kBannerXor) + kBannerAdd; the
// stored form of 0 ends it.
struct StoredBanner {
  uint8_t bytes[kBannerSize];
};
extern const StoredBanner kStoredBanner;

// Prints the stored banner character by character.
void printBanner(Platform& platform);

// Copies the program's full path from the environment block into `ownPath`
// (at most `size` − 1 bytes and a zero byte), never reading past the block.
// An environment block without the path gives an empty path.
void findOwnPath(Platform& platform, char* ownPath, uint16_t size);

}  // namespace sfx
