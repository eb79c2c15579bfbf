// Fixtures for the host tests: a scratch working directory, standard input
// and output swapped for files or a pseudo-terminal, and runs of the real
// sfx86 binary.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Processes.h"

namespace sfx::test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline bool exists(const std::string& path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0;
}

inline mode_t modeOf(const std::string& path) {
  struct stat s = {};
  stat(path.c_str(), &s);
  return s.st_mode & 07777;
}

// The time_t of a local date and time, summer time as the zone has it.
inline time_t localTime(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm when = {};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  when.tm_isdst = -1;
  return mktime(&when);
}

// A fresh directory under /tmp that is the working directory while the
// object lives.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/sfx86-host-XXXXXX";
    path_ = mkdtemp(pattern);
    char cwd[4096];
    previous_ = getcwd(cwd, sizeof cwd);
    if (chdir(path_.c_str()) != 0) abort();
  }
  ~ScratchDirectory() {
    if (chdir(previous_.c_str()) != 0) abort();
    std::string command = "chmod -R u+w '" + path_ + "' && rm -rf '" + path_ + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Replaces file descriptor `fd` with `replacement` while the object lives.
class SwappedFd {
 public:
  SwappedFd(int fd, int replacement) : fd_(fd) {
    fflush(stdout);
    saved_ = dup(fd);
    dup2(replacement, fd);
  }
  ~SwappedFd() {
    fflush(stdout);
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// Runs the real sfx86 binary (or $SFX86_RUNNER) with `arguments` in
// `directory`, standard input from `input` (a file, so not a terminal).
inline RunResult runSfx86(const std::vector<std::string>& arguments, const std::string& directory,
                          const std::string& input = "", rlim_t fileSizeLimit = 0) {
  return runBinary(sfx86Runner(), arguments, directory, input, fileSizeLimit);
}

}  // namespace sfx::test
