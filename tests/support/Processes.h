// Runs a real binary of the project as a user would: in a given folder,
// standard input from a file (so never a terminal), output captured.
//
// The self-extracting programs run under a runner command with the host
// runner's contract, `RUNNER [--screenshots DIR] FILE`: sfx86 itself, or the
// one named by $SFX86_RUNNER (tests/dos/dosbox-run runs them on DOS in an
// emulator), so the same tests with the same expectations check both.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sfx::test {

struct RunResult {
  int exitCode = -1;  // 128 + signal when killed
  std::string out;
  std::string err;
};

#ifdef SFX86_BINARY
inline std::string sfx86Runner() {
  const char* runner = std::getenv("SFX86_RUNNER");
  return runner != nullptr && runner[0] != 0 ? runner : SFX86_BINARY;
}
#endif

// Whether the programs run on DOS, where the file must be a real DOS program
// (the default stub) rather than a bare MZ header.
inline bool runnerIsDos() {
  const char* runner = std::getenv("SFX86_RUNNER");
  return runner != nullptr && runner[0] != 0;
}

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `binary` with `arguments` in `directory`, standard input from a file
// holding `input`. `fileSizeLimit` (bytes, 0 for none) makes every file
// write beyond it short, as on a full disk.
inline RunResult runBinary(const std::string& binary, const std::vector<std::string>& arguments,
                           const std::string& directory, const std::string& input = "",
                           rlim_t fileSizeLimit = 0) {
  char pattern[] = "/tmp/sfx86-run-XXXXXX";
  const std::string io = mkdtemp(pattern);
  {
    std::ofstream in(io + "/in", std::ios::binary);
    in << input;
  }
  const pid_t child = fork();
  if (child == 0) {
    const int in = open((io + "/in").c_str(), O_RDONLY);
    const int out = open((io + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((io + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (fileSizeLimit != 0) {
      struct rlimit limit = {fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::string program = binary;
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readWholeFile(io + "/out");
  result.err = readWholeFile(io + "/err");
  if (std::system(("rm -rf '" + io + "'").c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", io.c_str());
  return result;
}

}  // namespace sfx::test
