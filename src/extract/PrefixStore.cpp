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
//
// The store also keeps count of its valid leading bytes. A file's first P
// bytes are valid only as far as the previous file left them; bytes are
// saved only right behind valid ones, and a prefix is copied only when all
// of it is valid. For a consistent directory this changes nothing; for one
// whose prefix lengths exceed what came before, it turns a silently wrong
// file into a read error and keeps the store from growing behind a gap.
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

// First use of the store for the current file: its first P bytes are valid
// only as far as the previous file's were. P is still the save position,
// since neither saving nor copying has touched the file yet.
void syncStore(RunState& state) {
  ExtractState& extract = state.extract;
  const CurrentFile& file = state.directory.currentFile;
  if (extract.storeFile == state.directory.filesReached) return;
  extract.storeFile = state.directory.filesReached;
  if (extract.storeValid > file.prefixSavePosition) extract.storeValid = file.prefixSavePosition;
}

bool seekStore(RunState& state, uint32_t position) {
  uint32_t reached;
  return state.platform->seek(state.repTemp, static_cast<int32_t>(position), SeekFrom::kStart,
                              &reached) &&
         reached == position;
}

}  // namespace

void savePrefixBytes(RunState& state, FarBytes buffer, uint32_t blockStart,
                     uint32_t blockEnd, uint32_t fileEnd) {
  CurrentFile& file = state.directory.currentFile;
  const uint32_t lo = blockStart > file.streamStart ? blockStart : file.streamStart;
  const uint32_t hi = blockEnd < fileEnd ? blockEnd : fileEnd;
  uint32_t length = hi > lo ? hi - lo : 0;
  if (length > file.prefixSaveLength) length = file.prefixSaveLength;
  if (length == 0 || !storeAvailable(state)) return;
  syncStore(state);
  const uint32_t position = file.prefixSavePosition;
  file.prefixSaveLength -= length;
  file.prefixSavePosition += length;
  // Behind a gap the bytes could never be handed out whole.
  if (position != state.extract.storeValid) return;

  uint16_t written = 0;
  const bool ok = seekStore(state, position) &&
                  farWrite(*state.platform, state.repTemp, farAt(buffer, lo - blockStart),
                           static_cast<uint16_t>(length), &written) &&
                  written == length;
  if (!ok) {
    reportStoreFailure(state);
    return;
  }
  state.extract.storeValid += length;
}

void copySharedPrefix(RunState& state) {
  if (!storeAvailable(state)) return;
  syncStore(state);
  // A prefix longer than the store's valid bytes reads as a short store.
  if (state.directory.currentFile.prefixCopyLength > state.extract.storeValid ||
      !seekStore(state, 0)) {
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
