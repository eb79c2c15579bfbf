// The program's own path, and the DOS environment block that carries it.
//
// The core reads its own path from behind the environment strings and keeps
// at most 128 bytes of it. A longer absolute path is replaced by a short
// alias, /proc/self/fd/N of a descriptor held open for the whole run: it
// opens the same file (also for writing, when the recovery repair asks),
// and changing its attributes changes the real file's.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace sfx {

constexpr size_t kOwnPathLimit = 128;

class OwnPath {
 public:
  // `file` as given on the command line, relative to the working directory
  // or absolute.
  explicit OwnPath(const std::string& file);
  ~OwnPath();
  OwnPath(const OwnPath&) = delete;
  OwnPath& operator=(const OwnPath&) = delete;

  // The path the core gets: the absolute path, or the alias. Empty when the
  // path is too long and the file cannot be reached (the core's open then
  // fails, as for any missing file).
  const std::string& path() const { return path_; }
  const std::string& absolutePath() const { return absolute_; }

 private:
  std::string absolute_;
  std::string path_;
  int aliasFd_ = -1;
};

// A DOS environment block: a few NAME=value strings, the empty string, the
// count 1 (16-bit) and `ownPath` with its NUL.
std::vector<uint8_t> buildEnvironmentBlock(const std::string& ownPath);

}  // namespace sfx
