// The inputs as the archive will hold them: every file and folder under the
// paths given, in directory order (a folder's record before everything in
// it), each with its DOS name, DOS path, date, time and attributes.
//
// Scanning touches no output; every input is checked for readability here,
// so that a failure is reported before anything is written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "pack/Log.h"

namespace sfx::pack {

struct InputEntry {
  std::string hostPath;  // as opened
  std::string dosName;   // 8.3
  std::string dosPath;   // full path in the archive, backslash-separated
  int parent = -1;       // index of the folder's entry, -1 at the top level
  bool directory = false;
  uint64_t size = 0;     // files: bytes at scan time
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint8_t attributes = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

struct InputTree {
  std::vector<InputEntry> entries;  // in directory order
};

// Scans the paths given on the command line. Symbolic links given there
// are followed; inside folders they are skipped with a warning, as are
// devices, pipes and sockets, so a walk can never loop. Throws PackError
// for a path that is missing, unreadable or not a file or folder.
//
// A file or folder matching one of `exclude` is left out, a folder with
// everything in it. A pattern is a shell pattern (fnmatch): one without a
// '/' is matched against the name alone, at any depth ("*.o", ".git"); one
// with a '/' against the whole path as the archive would hold it, in host
// names, with '*' never crossing a '/' and a leading '/' dropped
// ("docs/*.tmp" for the argument "docs", "/*.tmp" for "docs/.").
InputTree scanInputs(const std::vector<std::string>& paths, Log& log,
                     const std::vector<std::string>& exclude = {});

struct DosStamp {
  uint16_t time = 0;
  uint16_t date = 0;
  bool clamped = false;  // outside 1980-01-01 to 2107-12-31
};
// Local time of `t` packed the DOS way (seconds halved, rounded down).
DosStamp dosStampOf(time_t t);

}  // namespace sfx::pack
