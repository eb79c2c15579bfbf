// Reading a self-extracting file back: `sfx86-pack -L` lists it and
// `sfx86-pack -t` tests it. Both read the file the way the program does --
// the archive behind the MZ load image, the trailer chain from the end,
// every stream through the program's own decoder `sfx::unpack` -- and write
// nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container/Format.h"

namespace sfx::pack {

struct ArchiveBlock {
  uint64_t start = 0;   // file position of the block's first byte
  uint64_t length = 0;  // up to its trailer
  BlockTrailer trailer{};
};

struct ArchiveEntry {
  DirectoryRecord record{};
  std::string path;      // full DOS path
  bool directory = false;
  uint32_t prefix = 0;   // as the program reads it (0 below version 0x13)
  uint64_t streamStart = 0;
  uint64_t streamLength = 0;
};

struct ArchiveContents {
  uint64_t fileSize = 0;
  uint32_t archiveStart = 0;
  ArchiveHeader header{};
  std::vector<ArchiveBlock> blocks;  // newest (nearest the end) first
  std::vector<ArchiveEntry> entries;
  bool headerRead = false;     // a valid header behind the load image
  bool directoryRead = false;
  uint64_t dataLength = 0;           // stream bytes the files need
  std::vector<std::string> problems; // what is damaged, in words
};

// Reads the container and the directory. Problems found on the way are in
// `problems`; a file that is no archive at all has one problem and no more.
ArchiveContents readArchiveContents(const std::string& path);

// -L: prints the listing to `out`; returns the exit code (0, or 1 when the
// archive could not be read whole). Problems go to `err`, each headed by
// `program`, the name of the tool that was asked.
int listArchive(const std::string& path, FILE* out, FILE* err, const char* program = "sfx86-pack");

// -t: decodes every stream and checks the recovery record; prints what it
// finds to `out` and problems to `err`; returns 0 when everything is
// intact, 1 otherwise.
int testArchive(const std::string& path, FILE* out, FILE* err, bool progress = false,
                const char* program = "sfx86-pack");

// The problems -t finds, for callers that want them as data.
std::vector<std::string> testArchiveProblems(const std::string& path, bool progress = false);

}  // namespace sfx::pack
