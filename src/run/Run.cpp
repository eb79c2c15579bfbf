// The program's one top-level flow: start-up, the archive and its header,
// the trailing blocks, the directory, the data, the wind-up.
//
// Each phase runs once, in order. A failing step prints its message (or
// nothing), releases exactly what is open at that point and ends the run;
// the core never exits the process itself: the exit code is returned, and a
// handler that ends the run inside the trailing-block walk marks
// `state.ended`, which is tested right after the walk.
//
// Handles are set back to kNoFile when closed, so that no path can close one
// twice.
#include "run/Run.h"

#include "container/ArchiveLocation.h"
#include "container/Directory.h"
#include "container/TrailingBlocks.h"
#include "engine/Engine.h"
#include "engine/StreamAdapters.h"
#include "extract/DeltaStored.h"
#include "extract/OutputSplitter.h"
#include "run/Console.h"
#include "run/RunState.h"
#include "run/StartUp.h"

namespace sfx {

namespace {

const char kNotEnoughMemory[] = "Not enough memory!\a$";
const char kCannotOpenArchive[] = "Cannot open archive!\r\n$";
const char kBadArchive[] = "Bad archive!\r\n$";
const char kUnknownMethod[] = "Unknown method!\r\n$";
const char kErrorUnpackingDirectory[] = "Error unpacking directory!\r\n$";
const char kNoFilesFound[] = "No files found!\r\n$";
const char kMoving[] = "Moving.$";
const char kUnpackError[] = "Unpack error!\r\n$";
const char kOk[] = "OK.\r\n$";
const char kLineEnd[] = "\r\n$";
const char kOf[] = " of $";
const char kFiles[] = " files.\r\n$";

// 34,256 bytes: the program prefix, code, fixed data and stack.
constexpr uint16_t kProgramParagraphs = 2141;

void closeHandle(Platform& platform, FileHandle& handle) {
  if (handle == kNoFile) return;
  platform.close(handle);
  handle = kNoFile;
}

bool seekArchive(RunState& state, uint32_t position) {
  uint32_t reached = 0;
  return state.platform->seek(state.archive, static_cast<int32_t>(position), SeekFrom::kStart,
                              &reached) &&
         reached == position;
}

uint8_t finish(RunState& state, uint8_t exitCode) {
  state.ended = true;
  state.exitCode = exitCode;
  return exitCode;
}

// An ending before the dir temp file is in use: the archive is closed.
uint8_t endClosingArchive(RunState& state, const char* message) {
  if (message) printText(*state.platform, message);
  closeHandle(*state.platform, state.archive);
  return finish(state, kExitOk);
}

// An ending from the directory passes on: the dir temp file goes too.
uint8_t endRemovingDirTemp(RunState& state, const char* message) {
  closeHandle(*state.platform, state.dirTemp);
  state.platform->remove(kDirTempName);
  return endClosingArchive(state, message);
}

// The directory stream into the dir temp file, then that file opened for
// reading. False when the run has ended, with its exit code.
bool unpackDirectory(RunState& state, uint8_t* exitCode) {
  Platform& platform = *state.platform;
  if (!seekArchive(state, state.archiveStart + state.header.directoryOffset)) {
    *exitCode = endClosingArchive(state, kBadArchive);
    return false;
  }
  if (!platform.create(kDirTempName, kAttrArchive, &state.dirTemp)) {
    state.dirTemp = kNoFile;
    *exitCode = endClosingArchive(state, nullptr);
    return false;
  }
  state.keyPhase = 0;
  state.tempWriteFailed = false;
  state.tempBytesWritten = 0;
  const uint16_t result = unpackStream(state.workSegment, archiveReader(state), tempFileWriter(state));
  closeHandle(platform, state.dirTemp);
  // The passes check that they read back every byte written here.
  state.directory.expectedSize = state.tempBytesWritten;
  if (result != kUnpackOk || state.tempWriteFailed) {
    // A directory the disk could not take is of no use to a later run and
    // only keeps the disk full.
    if (state.tempWriteFailed) platform.remove(kDirTempName);
    *exitCode = endClosingArchive(state, kErrorUnpackingDirectory);
    return false;
  }
  if (!platform.open(kDirTempName, OpenMode::kRead, &state.dirTemp)) {
    state.dirTemp = kNoFile;
    *exitCode = endClosingArchive(state, nullptr);
    return false;
  }
  return true;
}

}  // namespace

bool countFileRecords(RunState& state) {
  DirectoryState& directory = state.directory;
  directory.fileRecordCount = 0;
  resetPathPool(directory);
  if (!firstFileRecord(state)) return false;
  // Any nonzero length, not a sum: a sum of 32-bit lengths can wrap to 0.
  bool anyPrefix = false;
  do {
    anyPrefix = anyPrefix || directory.currentFile.prefixCopyLength != 0;
    ++directory.fileRecordCount;
  } while (nextFileRecord(state));
  state.prefixStoreNeeded = anyPrefix;
  return true;
}

bool beginExtractionPass(RunState& state) {
  DirectoryState& directory = state.directory;
  uint32_t reached = 0;
  state.platform->seek(state.dirTemp, 0, SeekFrom::kStart, &reached);
  directory.filesReached = 0;
  directory.runningStreamOffset = 0;
  resetPathPool(directory);
  return firstFileRecord(state);
}

namespace {

// The data stream into the files. True only when every file was written
// whole: a stream that ends early or fails, a write error, or files the
// stream never reached all make it false.
bool runDataPhase(RunState& state) {
  ExtractState& extract = state.extract;
  const uint8_t method = state.header.method;
  uint16_t result = kUnpackOk;
  if (method == kMethodStored || method == (kMethodStored | kMethodDeltaFlag)) {
    unpackStored(state);
  } else {
    state.keyPhase = 0;
    result = unpackStream(state.workSegment, archiveReader(state), StreamWriter{splitBlock, &state});
  }
  bool ok = result == kUnpackOk && !extract.writeError;
  // Empty files right at the stream's end were never reached by a block.
  if (ok) finishFilesAtStreamEnd(state);
  // A file still open lacks bytes: it must not remain as if it were whole.
  if (discardIncompleteOutput(state)) ok = false;
  return ok && !extract.writeError && extract.allFilesDone;
}

}  // namespace

uint8_t runProgram(RunState& state) {
  Platform& platform = *state.platform;

  // Banner and memory; the banner comes first, even without memory.
  printBanner(platform);
  if (!platform.resizeProgramBlock(kProgramParagraphs) ||
      (state.workSegment = platform.allocateWorkSegment()) == nullptr) {
    printText(platform, kNotEnoughMemory);
    return finish(state, kExitNoMemory);
  }

  // The program's own file, read-only.
  findOwnPath(platform, state.ownPath, kOwnPathSize);
  if (!platform.open(state.ownPath, OpenMode::kRead, &state.archive)) {
    state.archive = kNoFile;
    printText(platform, kCannotOpenArchive);
    return finish(state, kExitOk);
  }

  // Where the archive begins, and its header.
  if (!findArchiveStart(platform, state.archive, &state.archiveStart)) {
    return endClosingArchive(state, kBadArchive);
  }
  switch (readArchiveHeader(state)) {
    case HeaderCheck::kOk:
      break;
    case HeaderCheck::kShort:
      return endClosingArchive(state, nullptr);
    case HeaderCheck::kBadMagic:
      return endClosingArchive(state, kBadArchive);
    case HeaderCheck::kUnknownMethod:
      return endClosingArchive(state, kUnknownMethod);
  }

  // Comments and the recovery record; a handler may end the run.
  walkTrailingBlocks(state);
  if (state.ended) return state.exitCode;

  // The directory.
  uint8_t exitCode = kExitOk;
  if (!unpackDirectory(state, &exitCode)) return exitCode;

  // The counting pass, then the extraction pass's first file.
  if (!countFileRecords(state)) return endRemovingDirTemp(state, kNoFilesFound);
  // Records the first pass could not read back would be missing from the
  // count, and so from the extraction, without a word.
  if (state.directory.readFailed) return endRemovingDirTemp(state, kErrorUnpackingDirectory);
  if (!beginExtractionPass(state)) return endRemovingDirTemp(state, kNoFilesFound);

  // The data stream's start, the shared-prefix store, the status line.
  if (!seekArchive(state, state.archiveStart + kArchiveHeaderSize)) {
    return endRemovingDirTemp(state, kBadArchive);
  }
  if (state.prefixStoreNeeded &&
      !platform.create(kRepTempName, kAttrArchive, &state.repTemp)) {
    state.repTemp = kNoFile;  // reported when the store is first needed
  }
  printText(platform, kMoving);
  state.extract.streamPosition = 0;

  // The data and the result.
  const bool ok = runDataPhase(state);
  clearLine(platform);
  printText(platform, kLineEnd);
  printText(platform, ok ? kOk : kUnpackError);

  // The store, the summary, the dir temp file, the archive.
  // Only a store this run created is removed: a file of that name that the
  // create could not replace is not the run's to delete.
  if (state.repTemp != kNoFile) {
    closeHandle(platform, state.repTemp);
    platform.remove(kRepTempName);
  }
  printDecimal(platform, state.directory.filesReached);
  printText(platform, kOf);
  printDecimal(platform, state.directory.filesReached);
  printText(platform, kFiles);
  closeHandle(platform, state.dirTemp);
  platform.remove(kDirTempName);
  closeHandle(platform, state.archive);
  return finish(state, kExitOk);
}

void earlyExit(RunState& state) {
  closeHandle(*state.platform, state.dirTemp);
  state.platform->remove(kDirTempName);
  closeHandle(*state.platform, state.archive);
  finish(state, kExitOk);
}

void endProgram(RunState& state) { finish(state, kExitOk); }

}  // namespace sfx
