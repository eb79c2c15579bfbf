// The recovery record check and repair over an arbitrary record and
// trailer.
//
// Input: a flags byte, the trailer's sectorSize, areaCount and recordCheck
// (16 bits each) and blockOffset (32 bits), the archive's start in the file
// (16 bits, at most 4,095), up to 15 scripted keys, then the archive's
// bytes (protected area and record). Records the walk would never reach
// (beginning outside the file) are passed over. The check may rebuild sectors only:
// nothing in front of the archive or behind the protected area may change,
// the file keeps its length, and the parity buffer and the second handle
// are released whenever the check returns.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FileChecks.h"
#include "GuardedPlatform.h"
#include "recovery/RecoveryCheck.h"
#include "run/RunState.h"

namespace {

using namespace sfx;
using sfx::fuzz::fail;

enum Flags : uint8_t {
  kRecordInFile = 0x01,  // blockOffset is taken modulo the archive's length
  kReadOnly = 0x02,      // the program file carries the read-only attribute
  kNoMemory = 0x04,      // the parity buffer cannot be allocated
  kNoSecondOpen = 0x08,  // the second open of the program file fails
  kNoReopen = 0x10,      // the reopen for writing fails
  kWriteFails = 0x20,    // writes of rebuilt sectors fail
  kReadFails = 0x40,     // the Nth read of the program file fails (N from recordCheck's top bits)
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  BlockTrailer trailer{};
  trailer.sectorSize = in.le16();
  trailer.areaCount = in.le16();
  trailer.recordCheck = in.le16();
  trailer.blockOffset = in.le32();
  trailer.blockType = kBlockRecoveryRecord;
  const uint32_t archiveStart = in.le16() % 4096u;
  const std::vector<uint8_t> keys = in.bytes(in.byte() & 0x0F);
  const std::vector<uint8_t> archive = in.rest();
  if (flags & kRecordInFile) trailer.blockOffset %= static_cast<uint32_t>(archive.size() + 1);

  std::vector<uint8_t> file(archiveStart, 0x4D);
  file.insert(file.end(), archive.begin(), archive.end());
  // The walk hands over only a record that begins inside the file, at least
  // one trailer's length from the file's start, in front of the trailer
  // that names it.
  const uint64_t recordStart = uint64_t{archiveStart} + trailer.blockOffset;
  if (recordStart < kBlockTrailerSize || recordStart + kBlockTrailerSize > file.size()) return 0;

  TestPlatform platform;
  fuzz::GuardedPlatform guarded(platform);
  auto state = std::make_unique<RunState>();
  initRunState(*state, guarded);
  fuzz::pushKeys(platform, keys);
  platform.addFile(fuzz::kOwnPath, file, (flags & kReadOnly) ? kAttrReadOnly | kAttrArchive : kAttrArchive);
  std::snprintf(state->ownPath, sizeof state->ownPath, "%s", fuzz::kOwnPath);
  state->archiveStart = archiveStart;
  state->trailer = trailer;
  if (!platform.open(fuzz::kOwnPath, OpenMode::kRead, &state->archive)) fail("own file cannot be opened");
  uint32_t position = 0;
  if (!platform.seek(state->archive, static_cast<int32_t>(archiveStart + trailer.blockOffset), SeekFrom::kStart,
                     &position)) {
    return 0;  // no file reaches that far: the walk would not get here
  }
  using Op = TestPlatform::Op;
  if (flags & kNoMemory) platform.addFault(fuzz::fault(Op::kAllocateBlock));
  if (flags & kNoSecondOpen) platform.addFault(fuzz::fault(Op::kOpen, 1));
  if (flags & kNoReopen) platform.addFault(fuzz::fault(Op::kOpen, 2));
  if (flags & kWriteFails) platform.addFault(fuzz::fault(Op::kWrite));
  if (flags & kReadFails) platform.addFault(fuzz::fault(Op::kRead, 1 + (trailer.recordCheck >> 13)));

  checkRecoveryRecord(*state);

  fuzz::checkOwnFileRepair(platform, file, archiveStart, uint64_t{archiveStart} + trailer.blockOffset);
  if (!state->ended) {
    if (platform.blocksInUse() != 0) fail("the parity buffer was not freed");
    if (platform.openHandles() != 1) fail("the check left its second handle open");
  } else if (!fuzz::endedAtRecoveryPrompt(platform)) {
    fail("the check ended the run without its prompt");
  }
  return 0;
}
