// The shared-prefix store.
//
// Invariant: once a file's range of the stream has passed, the store's first
// nextPrefixLength bytes are that file's first bytes, which is exactly the
// next file's shared prefix. Saving writes straight from the block buffer;
// copying goes through the one 4,096-byte copy buffer.
//
// A store that is needed but missing (its create failed) or that cannot
// deliver a prefix would leave files with wrong contents, so both end the
// stream through writeError: a file is never left looking complete without
// its prefix.
#include "extract/PrefixStore.h"

#include "run/Console.h"
#include "run/RunState.h"

namespace sfx {

namespace {

const char kTempWriteError[] = "\r\nError: cannot write to TEMPFILE!\a\r\n$";
const char kReadError[] = "<REP:Read-error!>$";
const char kWriteError[] = "<REP:Write-error!>$";

void reportStoreFailure(RunState& state) {
  if (!state.extract.storeFailureReported) {
    state.extract.storeFailureReported = true;
    printText(*state.platform, kTempWriteError);
  }
  state.extract.writeError = true;
}

// The store is needed only when some file shares a prefix; without one the
// steps have nothing to do.
bool storeAvailable(RunState& state) {
  if (state.repTemp != kNoFile) return true;
  if (state.prefixStoreNeeded) reportStoreFailure(state);
  return false;
}

bool seekStore(RunState& state, uint32_t position) {
  uint32_t reached;
  return state.platform->seek(state.repTemp, static_cast<int32_t>(position), SeekFrom::kStart,
                              &reached) &&
         reached == position;
}

}  // namespace

void savePrefixBytes(RunState& state, const uint8_t* buffer, uint32_t blockStart,
                     uint32_t blockEnd, uint32_t fileEnd) {
  CurrentFile& file = state.directory.currentFile;
  const uint32_t lo = blockStart > file.streamStart ? blockStart : file.streamStart;
  const uint32_t hi = blockEnd < fileEnd ? blockEnd : fileEnd;
  uint32_t length = hi > lo ? hi - lo : 0;
  if (length > file.prefixSaveLength) length = file.prefixSaveLength;
  if (length == 0 || !storeAvailable(state)) return;
  const uint32_t position = file.prefixSavePosition;
  file.prefixSaveLength -= length;
  file.prefixSavePosition += length;

  uint16_t written = 0;
  const bool ok = seekStore(state, position) &&
                  state.platform->write(state.repTemp, buffer + (lo - blockStart),
                                        static_cast<uint16_t>(length), &written) &&
                  written == length;
  if (!ok) reportStoreFailure(state);
}

void copySharedPrefix(RunState& state) {
  if (!storeAvailable(state)) return;
  if (!seekStore(state, 0)) {
    printText(*state.platform, kReadError);
    state.extract.writeError = true;
    return;
  }
  if (!copyToOutput(state, state.repTemp, state.directory.currentFile.prefixCopyLength)) {
    state.extract.writeError = true;
  }
}

bool copyToOutput(RunState& state, FileHandle source, uint32_t count) {
  Platform& platform = *state.platform;
  while (count > 0) {
    const uint16_t piece = count > kCopyBufferSize ? kCopyBufferSize : static_cast<uint16_t>(count);
    uint16_t done = 0;
    if (!platform.read(source, state.copyBuffer, piece, &done) || done != piece) {
      printText(platform, kReadError);
      return false;
    }
    if (!platform.write(state.extract.outputFile, state.copyBuffer, piece, &done) ||
        done != piece) {
      printText(platform, kWriteError);
      return false;
    }
    count -= piece;
  }
  return true;
}

}  // namespace sfx
