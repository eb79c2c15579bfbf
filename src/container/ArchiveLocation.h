// Where the archive begins behind the MZ load image, and its header.
#pragma once

#include <stdint.h>

#include "platform/Platform.h"

namespace sfx {

struct RunState;

// Reads the MZ fields from the start of `file` (positioned there), seeks to
// the archive start and stores it in `archiveStart`; false on failure.
bool findArchiveStart(Platform& platform, FileHandle file, uint32_t* archiveStart);

enum class HeaderCheck : uint8_t { kOk, kShort, kBadMagic, kUnknownMethod };

// Reads and checks the ArchiveHeader at the archive handle's position into
// `state.header`.
HeaderCheck readArchiveHeader(RunState& state);

}  // namespace sfx
