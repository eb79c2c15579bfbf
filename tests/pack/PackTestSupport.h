// Fixtures for the writer's tests: a scratch folder, files with chosen
// contents, modes and times, and runs of the real binaries (sfx86-pack and
// sfx86) with standard input from a file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/Processes.h"

namespace sfx::packtest {

using Bytes = std::vector<uint8_t>;

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text) {
  writeBytes(path, Bytes(text.begin(), text.end()));
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void setModificationTime(const std::string& path, time_t t) {
  struct timeval times[2] = {{t, 0}, {t, 0}};
  utimes(path.c_str(), times);
}

inline bool pathExists(const std::string& path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0;
}

inline void makeFolder(const std::string& path) { mkdir(path.c_str(), 0755); }

// Names in a folder, sorted.
inline std::vector<std::string> folderNames(const std::string& path) {
  std::vector<std::string> names;
  FILE* p = popen(("ls -A '" + path + "'").c_str(), "r");
  char line[4096];
  while (p && fgets(line, sizeof line, p)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    names.push_back(s);
  }
  if (p) pclose(p);
  return names;
}

// A fresh folder under /tmp, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/sfx86-pack-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchFolder() {
    const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using test::RunResult;

// Runs `program` with `arguments` in `directory`, standard input from a
// file holding `input`.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory, const std::string& input = "") {
  return test::runBinary(program, arguments, directory, input);
}

inline RunResult runPack(const std::vector<std::string>& arguments, const std::string& directory) {
  return runProgram(SFX86_PACK_BINARY, arguments, directory);
}

// Runs a self-extracting file in `directory` with sfx86 (or $SFX86_RUNNER);
// every prompt gets `keys`, then Enter.
inline RunResult runSfx(const std::string& exe, const std::string& directory, const std::string& keys = "") {
  return runProgram(test::sfx86Runner(), {exe}, directory, keys);
}

}  // namespace sfx::packtest
