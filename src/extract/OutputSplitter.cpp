// The output splitter: the data stream's WriteFn.
//
// Each block covers the stream range [A, E); the current file covers
// [streamStart, F). A file begins in the block that holds its streamStart,
// is written straight from the block buffer, and is finished (dated, closed,
// given its attributes) in the block that holds its last byte; then
// CurrentFile moves on within the same block. A file passed over (skipped,
// not creatable) stays current until its range has passed, so its leading
// bytes still reach the shared-prefix store. All positions are unsigned
// 32-bit; every length is taken only when hi > lo, so even an inconsistent
// directory never reads outside the block.
#include "extract/OutputSplitter.h"

#include "extract/DeltaStored.h"
#include "extract/FileCreation.h"
#include "extract/PrefixStore.h"
#include "run/Console.h"
#include "run/RunState.h"

namespace sfx {

namespace {

const char kDiskFull[] = "\r\nError: cannot write to file! DISK FULL?\a\r\n$";
const char kMoving[] = "\r\nMoving.$";

// Begins CurrentFile and copies its shared prefix. False when it gets no
// output (skipped or not creatable).
bool beginFile(RunState& state) {
  CurrentFile& file = state.directory.currentFile;
  beginOutputFile(state);
  if (!file.outputPath || state.extract.outputFile == kNoFile) {
    file.outputPath = nullptr;
    return false;
  }
  if (file.prefixCopyLength != 0) {
    copySharedPrefix(state);
    file.prefixCopyLength = 0;
  }
  return true;
}

// Dates, closes and either keeps (attributes, "Moving.") or, after a write
// error, deletes the complete output file.
void finishFile(RunState& state) {
  Platform& platform = *state.platform;
  ExtractState& extract = state.extract;
  const CurrentFile& file = state.directory.currentFile;
  platform.setFileTime(extract.outputFile, file.fileTime, file.fileDate);
  platform.close(extract.outputFile);
  extract.outputFile = kNoFile;
  if (extract.writeError) {
    platform.remove(extract.outputFilePath);
    return;
  }
  platform.setAttributes(extract.outputFilePath, file.attributes);
  printText(platform, kMoving);
}

// The current file is done: moves to the next file record. False when there
// is none (every file is done).
bool nextFile(RunState& state) {
  DirectoryState& directory = state.directory;
  const bool last =
      directory.fileRecordCount != 0 && directory.filesReached == directory.fileRecordCount;
  if (last) {
    state.extract.allFilesDone = true;
    return false;
  }
  if (!nextFileRecord(state)) {
    // The directory ended before the count of the first pass (a read of it
    // failed on the way): the files behind that point were never reached.
    // Only a count that wrapped to 0 has nothing to compare against.
    state.extract.allFilesDone = directory.fileRecordCount == 0 && !directory.readFailed;
    return false;
  }
  return true;
}

}  // namespace

uint16_t splitBlock(void* context, FarBytes buffer, uint16_t count) {
  RunState& state = *static_cast<RunState*>(context);
  Platform& platform = *state.platform;
  ExtractState& extract = state.extract;
  CurrentFile& file = state.directory.currentFile;
  const bool delta = (state.header.method & kMethodDeltaFlag) != 0;

  if (delta) deltaDecode(state, buffer, count);
  extract.writeError = false;
  printChar(platform, '.');

  const uint32_t a = extract.streamPosition;
  const uint32_t e = a + count;
  uint16_t result = 0;
  for (;;) {
    const uint32_t f = file.streamStart + file.streamLength;
    if (file.streamStart >= e) {  // begins in a later block
      extract.streamPosition = e;
      break;
    }
    if (file.prefixSaveLength != 0) savePrefixBytes(state, buffer, a, e, f);

    bool hasOutput = file.outputPath != nullptr && f >= a;
    if (hasOutput && file.streamStart >= a) hasOutput = beginFile(state);
    if (hasOutput && extract.outputFile != kNoFile) {
      const uint32_t lo = a > file.streamStart ? a : file.streamStart;
      const uint32_t hi = e < f ? e : f;
      if (hi > lo) {
        const uint16_t length = static_cast<uint16_t>(hi - lo);
        uint16_t written = 0;
        if (!farWrite(platform, extract.outputFile, farAt(buffer, lo - a), length, &written) ||
            written != length) {
          printText(platform, kDiskFull);
          extract.writeError = true;
        }
      }
      if (f > e) {  // goes on in a later block
        extract.streamPosition = e;
        break;
      }
      finishFile(state);
      if (extract.writeError) break;
    } else if (f > e) {  // passed over, and its range goes on
      extract.streamPosition = e;
      break;
    }

    // The current file is done. After a write error no further file is
    // begun: the stream stops with this block.
    if (extract.writeError || !nextFile(state)) {
      result = 1;
      break;
    }
  }

  if (extract.writeError) result = 1;
  if (delta) deltaEncode(state, buffer, count);
  return result;
}

void finishFilesAtStreamEnd(RunState& state) {
  ExtractState& extract = state.extract;
  CurrentFile& file = state.directory.currentFile;
  while (!extract.allFilesDone && !extract.writeError && file.streamLength == 0 &&
         file.streamStart == extract.streamPosition) {
    if (file.outputPath != nullptr && beginFile(state)) finishFile(state);
    if (extract.writeError) return;
    nextFile(state);
  }
}

bool discardIncompleteOutput(RunState& state) {
  ExtractState& extract = state.extract;
  if (extract.outputFile == kNoFile) return false;
  state.platform->close(extract.outputFile);
  extract.outputFile = kNoFile;
  state.platform->remove(extract.outputFilePath);
  return true;
}

}  // namespace sfx
