// Shared by the two comment viewer targets: a run state whose dir temp file
// holds the comment, open for reading as the walk hands it over, with the
// archive open beside it so that an early exit has both to close.
//
// Input: a selector byte (block type), a flags byte, a fault position, a
// tiled length (32 bits), up to 15 scripted keys, then the comment bytes
// (or the pattern they are tiled from).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "GuardedPlatform.h"
#include "run/RunState.h"

namespace sfx::fuzz {

enum ViewerFlags : uint8_t {
  kReadFails = 0x01,   // the Nth read of the comment fails
  kReadShort = 0x02,   // the Nth read delivers fewer bytes than there are
  kTiled = 0x04,       // the comment is the pattern repeated to a length
};

// Both viewers wait for exactly one key once they have shown anything: a
// text comment always, a picture once it has switched the screen to a
// graphics mode, and then it always goes back to text mode 3.
inline void checkScreenEnding(const TestPlatform& platform, int keyReads) {
  const std::string* lastMode = nullptr;
  for (const std::string& line : platform.videoLog()) {
    if (line.compare(0, 5, "mode ") == 0 || line.compare(0, 10, "vesa mode ") == 0) lastMode = &line;
  }
  const bool textComment = lastMode == nullptr && platform.console().find("Press any key") != std::string::npos;
  if (lastMode != nullptr && *lastMode != "mode 3") fail("the picture left the screen in a graphics mode", *lastMode);
  const int expected = (lastMode != nullptr || textComment) ? 1 : 0;
  if (keyReads != expected) fail("wrong number of key waits", std::to_string(keyReads));
}

// `tiledLimit` bounds a tiled comment: past a few read pieces (text) or a
// full 640 x 480 screen (pictures) longer comments show nothing new.
// Whether the input armed a read fault for the comment being shown.
inline bool& viewerFaultFlag() {
  static bool armed = false;
  return armed;
}
inline bool viewerFaultArmed() { return viewerFaultFlag(); }

template <typename Show>
void runViewer(const uint8_t* data, size_t size, const uint8_t* types, size_t typeCount, uint32_t tiledLimit,
               Show show) {
  Input in(data, size);
  const uint8_t blockType = types[in.byte() % typeCount];
  const uint8_t flags = in.byte();
  const uint8_t faultAt = in.byte();
  const uint32_t tiledLength = in.le32() % tiledLimit;
  const std::vector<uint8_t> keys = in.bytes(in.byte() & 0x0F);
  std::vector<uint8_t> comment = in.rest();
  if (flags & kTiled) comment = tiled(comment, tiledLength);

  TestPlatform platform;
  GuardedPlatform guarded(platform);
  auto state = std::make_unique<RunState>();
  initRunState(*state, guarded);
  pushKeys(platform, keys);
  platform.addFile(kOwnPath, {'M', 'Z'});
  platform.addFile(kDirTempName, comment);
  if (!platform.open(kOwnPath, OpenMode::kRead, &state->archive)) fail("own file cannot be opened");
  if (!platform.open(kDirTempName, OpenMode::kRead, &state->dirTemp)) fail("dir temp file cannot be opened");
  viewerFaultFlag() = (flags & (kReadFails | kReadShort)) != 0;
  if (flags & (kReadFails | kReadShort)) {
    platform.addFault(fault(TestPlatform::Op::kRead, 1 + faultAt % 8, kDirTempName,
                            (flags & kReadFails) ? TestPlatform::FaultKind::kFail : TestPlatform::FaultKind::kShort,
                            static_cast<uint16_t>(1 + faultAt)));
  }

  show(*state, state->dirTemp, blockType);
  checkScreenEnding(platform, guarded.keyReads());

  if (state->ended) {
    if (guarded.keyReads() == 0) fail("the run ended without a key");
    if (platform.openHandles() != 0) fail("files left open by the early exit");
    if (platform.exists(kDirTempName)) fail("the dir temp file survived the early exit");
  } else {
    platform.close(state->dirTemp);
    platform.close(state->archive);
    if (platform.openHandles() != 0) fail("the viewer left a file open");
  }
}

}  // namespace sfx::fuzz
