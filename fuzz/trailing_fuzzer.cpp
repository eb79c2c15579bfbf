// The trailing-block walk over an arbitrary file tail: comments of every
// type unpacked by the engine and shown on the emulated adapter, recovery
// records checked and repaired, with scripted keys.
//
// Input: a flags byte, the archive's start in the file (16 bits, at most
// 4,095), up to 15 scripted keys, then the archive's bytes from its header
// to the end of the file. The walk must end; a repair may only rebuild
// sectors in front of the last recovery record; handles are closed unless
// the run was ended at a recovery prompt.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FileChecks.h"
#include "GuardedPlatform.h"
#include "container/TrailingBlocks.h"
#include "run/RunState.h"

namespace {

using namespace sfx;
using sfx::fuzz::fail;

enum Flags : uint8_t {
  kReadOnly = 0x01,    // the program file carries the read-only attribute
  kNoDirTemp = 0x02,   // the dir temp file cannot be created
  kNoReopen = 0x04,    // the dir temp file cannot be opened again
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  const uint32_t archiveStart = in.le16() % 4096u;
  const std::vector<uint8_t> keys = in.bytes(in.byte() & 0x0F);
  std::vector<uint8_t> file(archiveStart, 0x4D);
  const std::vector<uint8_t> archive = in.rest();
  file.insert(file.end(), archive.begin(), archive.end());

  TestPlatform platform;
  fuzz::GuardedPlatform guarded(platform);
  auto state = std::make_unique<RunState>();
  initRunState(*state, guarded);
  fuzz::pushKeys(platform, keys);
  platform.addFile(fuzz::kOwnPath, file, (flags & kReadOnly) ? kAttrReadOnly | kAttrArchive : kAttrArchive);
  std::snprintf(state->ownPath, sizeof state->ownPath, "%s", fuzz::kOwnPath);
  state->archiveStart = archiveStart;
  state->workSegment = platform.allocateWorkSegment();
  if (!platform.open(fuzz::kOwnPath, OpenMode::kRead, &state->archive)) fail("own file cannot be opened");
  using Op = TestPlatform::Op;
  if (flags & kNoDirTemp) platform.addFault(fuzz::fault(Op::kCreate, 0, "$DIR$"));
  if (flags & kNoReopen) platform.addFault(fuzz::fault(Op::kOpen, 0, "$DIR$"));

  walkTrailingBlocks(*state);

  // Only the first recovery record met is a safe bound: a later one may
  // legitimately repair the bytes of an earlier record it protects.
  fuzz::checkOwnFileRepair(platform, file, archiveStart, fuzz::firstRecordStart(file, archiveStart));
  if (platform.blocksInUse() != 0 && !state->ended) fail("a recovery check kept its parity buffer");
  if (!state->ended) {
    if (platform.openHandles() != 1) fail("the walk left a file open", std::to_string(platform.openHandles()));
  } else if (!fuzz::endedAtRecoveryPrompt(platform)) {
    if (platform.openHandles() != 0) fail("files left open by the early exit");
    if (platform.exists(kDirTempName)) fail("the dir temp file survived the early exit");
  }
  return 0;
}
