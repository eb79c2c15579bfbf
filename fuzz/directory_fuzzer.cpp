// The two directory passes and the output splitter over the test double.
//
// Input: a flags byte, the directory's length (16 bits), the data stream's
// length when it is tiled (32 bits), a disk capacity (32 bits), a block
// size byte, up to 15 scripted keys, the directory bytes (the dir temp
// file), then the data stream (or the pattern it is tiled from). The stream
// goes to `splitBlock` in blocks as the engine or the stored method would
// hand it, until the splitter asks to stop; then the run's wind-up of the
// data phase. Every path the core names must stay inside the working
// directory, every block must come back unchanged, and no file may be left
// open.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GuardedPlatform.h"
#include "container/Directory.h"
#include "extract/OutputSplitter.h"
#include "run/Run.h"
#include "run/RunState.h"

namespace {

using namespace sfx;
using sfx::fuzz::fail;

enum Flags : uint8_t {
  kOldVersion = 0x01,    // no shared prefixes
  kDelta = 0x02,         // the delta flag of the method byte
  kSmallDisk = 0x04,     // writes fail once the disk is full
  kTiledStream = 0x08,   // the stream is the pattern repeated to a length
  kBlockModeMask = 0x30, // engine blocks, stored chunks, small fixed, mixed
  kExistingFiles = 0x40, // the working directory is not empty
  kNoStore = 0x80,       // the REP temp file could not be created
};

// Long enough for many blocks of either size and for more than 65,536
// bytes in one file.
constexpr uint32_t kMaxStream = 512u << 10;

uint32_t nextBlock(uint8_t mode, uint8_t parameter, uint32_t left, unsigned index) {
  uint32_t size = 0;
  switch (mode) {
    case 0: size = left <= kWindowSize + 258 ? left : kWindowSize; break;  // the engine
    case 1: size = kStoredChunkSize; break;                               // the stored method
    case 2: size = 1u + parameter * 7u; break;
    default: size = (index % 2) ? kStoredChunkSize : 1u + ((parameter * (index + 1)) & 0xFFF); break;
  }
  return std::min(size, left);
}

// What the directory state promises between calls. The window, the
// PathPool and the output path share one structure, where an overrun of one
// into the next would go unseen by AddressSanitizer.
void checkDirectoryState(const RunState& state) {
  const DirectoryState& d = state.directory;
  if (d.dataEnd > kDirectoryWindowSize) fail("window data end past the window", std::to_string(d.dataEnd));
  if (d.dataEnd % kDirectoryRecordSize != 0) fail("window data end inside a record", std::to_string(d.dataEnd));
  for (uint16_t i = 0; i < kDirectoryRecordSize; ++i) {
    if (d.window[d.dataEnd + i] != 0) fail("the record behind the window's data end is not zero");
  }
  if (d.pathPoolStored > kPathPoolSize) fail("PathPool holds more than it can", std::to_string(d.pathPoolStored));
  if (d.pathPoolStored > 0 && d.pathPool[d.pathPoolStored - 1] != 0) fail("PathPool's last entry is not terminated");
  const CurrentFile& f = d.currentFile;
  if (f.outputPath != nullptr) {
    const char* buffer = d.outputPathBuffer;
    if (f.outputPath < buffer || f.outputPath >= buffer + kOutputPathSize) fail("outputPath outside its buffer");
    bool terminated = false;
    for (const char* p = f.outputPath; p < buffer + kOutputPathSize; ++p) terminated = terminated || *p == 0;
    if (!terminated) fail("outputPath not terminated inside its buffer");
    if (f.pathUsable && !fuzz::staysInWorkingDirectory(f.outputPath)) fail("an unsafe output path is usable", f.outputPath);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  const uint16_t directoryLength = in.le16();
  const uint32_t tiledLength = in.le32() % kMaxStream;
  const uint32_t diskCapacity = in.le32();
  const uint8_t blockParameter = in.byte();
  const std::vector<uint8_t> keys = in.bytes(in.byte() & 0x0F);
  const std::vector<uint8_t> directory = in.bytes(directoryLength);
  std::vector<uint8_t> stream = in.rest();
  if (flags & kTiledStream) stream = fuzz::tiled(stream, tiledLength);

  TestPlatform platform;
  fuzz::GuardedPlatform guarded(platform);
  auto state = std::make_unique<RunState>();
  initRunState(*state, guarded);
  state->header.version = (flags & kOldVersion) ? kPrefixVersion - 1 : kPrefixVersion;
  state->header.method = (flags & kDelta) ? kMethodDeltaFlag : 0;
  fuzz::pushKeys(platform, keys);
  if (flags & kExistingFiles) {
    platform.addFile("README.TXT", {'o', 'l', 'd'});
    platform.addFile("RO.TXT", {'r'}, kAttrReadOnly | kAttrArchive);
    platform.addFile("A", {'f'});
    platform.addDirectory("D");
    platform.addFile("D\\F.TXT", {'d'});
  }
  platform.addFile(kDirTempName, directory);
  if (flags & kSmallDisk) platform.setDiskCapacity(directory.size() + 64 + diskCapacity % (1u << 20));
  if (!platform.open(kDirTempName, OpenMode::kRead, &state->dirTemp)) fail("dir temp file cannot be opened");

  const bool counted = countFileRecords(*state);
  checkDirectoryState(*state);
  if (counted && beginExtractionPass(*state)) {
    checkDirectoryState(*state);
    if (state->prefixStoreNeeded && !(flags & kNoStore)) {
      if (!guarded.create(kRepTempName, kAttrArchive, &state->repTemp)) state->repTemp = kNoFile;
    }
    state->extract.streamPosition = 0;

    const uint8_t mode = (flags & kBlockModeMask) >> 4;
    uint16_t result = 0;
    std::vector<uint8_t> before;
    unsigned index = 0;
    for (uint32_t at = 0; at < stream.size() && result == 0; ++index) {
      const uint32_t count = nextBlock(mode, blockParameter, static_cast<uint32_t>(stream.size() - at), index);
      uint8_t* block = stream.data() + at;
      before.assign(block, block + count);
      result = splitBlock(state.get(), block, static_cast<uint16_t>(count));
      if (result > 1) fail("splitBlock returned neither 0 nor 1", std::to_string(result));
      if (!std::equal(before.begin(), before.end(), block)) fail("splitBlock changed the block it was handed");
      checkDirectoryState(*state);
      at += count;
    }
    // The run's wind-up of the data phase (a stop asked by the splitter is
    // a clean end of the stream for the engine).
    if (!state->extract.writeError) finishFilesAtStreamEnd(*state);
    discardIncompleteOutput(*state);
    if (state->extract.outputFile != kNoFile) fail("an output file is still open after the data phase");
  }

  if (state->dirTemp != kNoFile) platform.close(state->dirTemp);
  if (state->repTemp != kNoFile) platform.close(state->repTemp);
  if (platform.openHandles() != 0) fail("a file handle was left open", std::to_string(platform.openHandles()));
  for (const std::string& path : platform.paths()) {
    if (!fuzz::staysInWorkingDirectory(path)) fail("a file outside the working directory", path);
  }
  return 0;
}
