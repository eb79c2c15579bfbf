// The whole run over a whole file: a valid MZ stub with arbitrary archive
// bytes behind it, and scripted keys.
//
// Input: a flags byte, up to 31 scripted keys, then the archive's bytes.
// The run must return exit code 0, name no path outside the working
// directory, leave no REP temp file behind, close every file and free every
// block (unless the user ended it at a recovery prompt, where DOS would
// release them), and repair nothing but the area the first recovery record
// protects.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "FileChecks.h"
#include "GuardedPlatform.h"
#include "run/Run.h"
#include "run/RunState.h"

namespace {

using namespace sfx;
using sfx::fuzz::fail;

enum Flags : uint8_t {
  kExistingFiles = 0x01,  // the working directory is not empty
  kReadOnly = 0x02,       // the program file carries the read-only attribute
  kSmallDisk = 0x04,      // the disk fills up
};

// A 64-byte load image: "MZ", 64 bytes in the last (only) page.
std::vector<uint8_t> stub() {
  std::vector<uint8_t> image(64, 0);
  image[0] = 'M';
  image[1] = 'Z';
  image[2] = 64;
  image[4] = 1;
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  const std::vector<uint8_t> keys = in.bytes(in.byte() & 0x1F);
  std::vector<uint8_t> file = stub();
  const uint32_t archiveStart = static_cast<uint32_t>(file.size());
  const std::vector<uint8_t> archive = in.rest();
  file.insert(file.end(), archive.begin(), archive.end());

  TestPlatform platform;
  fuzz::GuardedPlatform guarded(platform);
  auto state = std::make_unique<RunState>();
  initRunState(*state, guarded);
  platform.setOwnPath(fuzz::kOwnPath);
  fuzz::pushKeys(platform, keys);
  platform.addFile(fuzz::kOwnPath, file, (flags & kReadOnly) ? kAttrReadOnly | kAttrArchive : kAttrArchive);
  if (flags & kExistingFiles) {
    platform.addFile("README.TXT", {'o', 'l', 'd'});
    platform.addFile("RO.TXT", {'r'}, kAttrReadOnly | kAttrArchive);
    platform.addFile("A", {'f'});
    platform.addDirectory("D");
    platform.addFile("D\\F.TXT", {'d'});
    // Names the seed archives use, so that their files meet the prompt.
    platform.addDirectory("TREE");
    platform.addFile("TREE\\HELLO.TXT", {'h'});
    platform.addDirectory("SMALL");
    platform.addFile("SMALL\\ONE.TXT", {'1'}, kAttrReadOnly | kAttrArchive);
  }
  if (flags & kSmallDisk) platform.setDiskCapacity(file.size() + 100 + (flags >> 3) * 4096u);

  const uint8_t exitCode = runProgram(*state);

  if (exitCode != kExitOk) fail("the run ended with an exit code other than 0", std::to_string(exitCode));
  if (platform.exists(kRepTempName)) fail("the REP temp file was left behind");
  fuzz::checkOwnFileRepair(platform, file, archiveStart, fuzz::firstRecordStart(file, archiveStart));
  if (!fuzz::endedAtRecoveryPrompt(platform)) {
    if (platform.openHandles() != 0) fail("the run left a file open", std::to_string(platform.openHandles()));
    if (platform.blocksInUse() != 0) fail("the run kept a memory block");
  }
  for (const std::string& path : platform.paths()) {
    if (path != fuzz::kOwnPath && !fuzz::staysInWorkingDirectory(path)) fail("a file outside the working directory", path);
  }
  return 0;
}
