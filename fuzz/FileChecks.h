// Checks shared by the targets that hand the core the program's own file,
// which the recovery check may repair in place.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GuardedPlatform.h"
#include "container/Format.h"

namespace sfx::fuzz {

// A repair rewrites sectors of the protected area only: the load image in
// front of the archive stays as it was, the file keeps its length, and the
// bytes from `keepFrom` on (the record itself) are not touched.
inline void checkOwnFileRepair(const TestPlatform& platform, const std::vector<uint8_t>& before,
                               uint32_t archiveStart, uint64_t keepFrom) {
  const std::vector<uint8_t> after = platform.fileData(kOwnPath);
  if (after.size() != before.size()) {
    fail("the program's own file changed its length",
         std::to_string(before.size()) + " -> " + std::to_string(after.size()));
  }
  const size_t start = std::min<size_t>(archiveStart, before.size());
  if (!std::equal(before.begin(), before.begin() + start, after.begin())) {
    fail("a repair wrote into the load image in front of the archive");
  }
  if (keepFrom < before.size() &&
      !std::equal(before.begin() + keepFrom, before.end(), after.begin() + keepFrom)) {
    fail("a repair wrote behind the protected area", "from " + std::to_string(keepFrom));
  }
}

// Where the walk will meet the first recovery record: a repair may change
// nothing from there on.
inline uint64_t firstRecordStart(const std::vector<uint8_t>& file, uint32_t archiveStart) {
  uint64_t end = file.size();
  uint64_t trailer = end >= kBlockTrailerSize ? end - kBlockTrailerSize : end;
  while (end >= kBlockTrailerSize && hasTrailerMagic(file.data() + trailer)) {
    const BlockTrailer t = parseBlockTrailer(file.data() + trailer);
    const uint32_t block = archiveStart + t.blockOffset;
    if (t.blockType == kBlockRecoveryRecord) return block;
    const uint32_t previous = block - kBlockTrailerSize;
    if (previous >= trailer) break;
    trailer = previous;
  }
  return file.size();
}

// The ending of the recovery check's prompts leaves handles to the system;
// every other ending closes them.
inline bool endedAtRecoveryPrompt(const TestPlatform& platform) {
  const std::string& console = platform.console();
  return console.find("WARNING! DRR damaged!") != std::string::npos ||
         console.find("Bad sector(s) found!") != std::string::npos;
}

}  // namespace sfx::fuzz
