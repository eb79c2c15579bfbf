// Creating an output file: the "Extracting" line, the overwrite prompt and
// the create, with one retry after the path's directories are made.
//
// OverwriteMode is the prompt's only memory: A and S set it for the rest of
// the run. Paths that would leave the working directory are refused before
// anything touches the file system, so a hostile archive gets no further
// than the "Cannot create file" line; so are the names of the run's own
// temporary files.
#include "extract/FileCreation.h"

#include "run/Console.h"
#include "run/RunState.h"

namespace sfx {

namespace {

const char kExtracting[] = "Extracting \"$";
const char kExtractingEnd[] = "\" .$";
const char kOverwrite[] = " Overwrite$";
const char kFileSkipped[] = " File skipped\r\n$";
const char kFileExists[] = "\r\n File exists, overwrite? (Y/N/A/S)$";
const char kCannotCreate[] = "  Cannot create file\r\n$";

constexpr uint8_t kOverwriteAsk = 0;
constexpr uint8_t kOverwriteAll = 1;
constexpr uint8_t kSkipAll = 2;

void passOver(RunState& state, const char* message) {
  printText(*state.platform, message);
  state.directory.currentFile.outputPath = nullptr;
}

// DOS names compare without regard to case.
bool sameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    uint8_t x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 0x20);
    if (y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 0x20);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// A file of the archive must not replace the run's own temporary files: the
// directory is still being read from one, the shared prefixes from the other.
bool isTempFileName(const char* path) {
  return sameName(path, kDirTempName) || sameName(path, kRepTempName);
}

bool tryCreate(RunState& state, const char* path) {
  return state.platform->create(path, kAttrArchive, &state.extract.outputFile);
}

}  // namespace

void beginOutputFile(RunState& state) {
  Platform& platform = *state.platform;
  clearLine(platform);
  printText(platform, kExtracting);
  char* path = state.directory.outputPathBuffer;
  for (uint16_t i = 0; i < kOutputPathSize && path[i] != 0; ++i) {
    printChar(platform, static_cast<uint8_t>(path[i]));
  }
  printText(platform, kExtractingEnd);
  createOutputFile(state, path);
}

void createOutputFile(RunState& state, char* path) {
  Platform& platform = *state.platform;
  ExtractState& extract = state.extract;
  extract.outputFilePath = path;
  extract.outputFile = kNoFile;
  if (!state.directory.currentFile.pathUsable || !isSafeArchivePath(path) ||
      isTempFileName(path)) {
    passOver(state, kCannotCreate);
    return;
  }

  // A file that exists but cannot be opened for reading must still be
  // asked about: creating it would destroy it without the user's word.
  FileHandle existing;
  uint8_t attributes = 0;
  bool exists = platform.open(path, OpenMode::kRead, &existing);
  if (exists) {
    platform.close(existing);
  } else {
    exists = platform.getAttributes(path, &attributes) && (attributes & kAttrDirectory) == 0;
  }
  if (exists) {
    if (extract.overwriteMode == kOverwriteAll) {
      printText(platform, kOverwrite);
    } else if (extract.overwriteMode != kOverwriteAsk) {
      passOver(state, kFileSkipped);
      return;
    } else {
      printText(platform, kFileExists);
      uint8_t answer = readKey(platform).charCode;
      if (answer >= 'a' && answer <= 'z') answer = static_cast<uint8_t>(answer - 0x20);
      if (answer == 'Y') {
        printText(platform, kOverwrite);
      } else if (answer == 'A') {
        extract.overwriteMode = kOverwriteAll;
      } else {
        if (answer == 'S') extract.overwriteMode = kSkipAll;
        passOver(state, kFileSkipped);
        return;
      }
    }
  }

  if (tryCreate(state, path)) return;
  makePathDirectories(state, path);
  if (tryCreate(state, path)) return;
  extract.outputFile = kNoFile;
  passOver(state, kCannotCreate);
}

void makePathDirectories(RunState& state, char* path) {
  Platform& platform = *state.platform;
  char* lastBackslash = nullptr;
  for (char* c = path; *c != 0; ++c) {
    if (*c == '\\') lastBackslash = c;
  }
  if (!lastBackslash) return;
  *lastBackslash = 0;  // path is now the directory part D
  for (char* c = path; *c != 0; ++c) {
    if (*c != '\\') continue;
    if (c == path || c[-1] == ':') continue;  // the root, or a drive's root
    *c = 0;
    platform.makeDirectory(path);
    *c = '\\';
  }
  if (lastBackslash != path && lastBackslash[-1] != ':') platform.makeDirectory(path);
  *lastBackslash = '\\';
}

bool isSafeArchivePath(const char* path) {
  uint16_t componentLength = 0;
  uint16_t dots = 0;  // leading dots of the component, while it is nothing else
  for (const char* c = path;; ++c) {
    if (*c == 0 || *c == '\\') {
      if (componentLength == 0) return false;  // empty path, leading or doubled backslash
      // ".", "..", and any longer run of dots: DOS 7 reads "..." as two
      // levels up, and a name needs something besides dots anyway.
      if (dots == componentLength) return false;
      if (*c == 0) return true;
      componentLength = 0;
      dots = 0;
      continue;
    }
    if (*c == ':' || *c == '/') return false;
    if (*c == '.' && dots == componentLength) ++dots;
    if (componentLength < 0xFFFF) ++componentLength;
  }
}

}  // namespace sfx
