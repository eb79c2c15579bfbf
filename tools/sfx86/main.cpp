// sfx86: runs a self-extracting program on Linux as DOS would run it, or
// lists or tests its archive.
//
// Deliberately thin: the arguments, the host platform, the core's run, the
// exit code. The options change only what the host gives the program (its
// working folder, its overwrite mode at the start), never how it behaves;
// -l and -t are the writer's own reader, so they say exactly what
// `sfx86-pack -L` and `-t` say. The run state is static, so the core's fixed
// buffers are set up once and never come from the heap.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pack/ArchiveReader.h"
#include "platform/host/HostPlatform.h"
#include "platform/host/Interruption.h"
#include "run/Run.h"
#include "run/RunState.h"

namespace {

constexpr int kUsageExit = 2;

// The core's overwrite modes that the answers A and S give.
constexpr uint8_t kOverwriteAll = 1;
constexpr uint8_t kSkipAll = 2;

constexpr char kUsage[] =
    "usage: sfx86 [-d DIR] [-o | -n] [--screenshots DIR] FILE   run a self-extracting program\n"
    "       sfx86 -l FILE                                      list its archive\n"
    "       sfx86 -t FILE                                      test its archive\n";

constexpr char kOptions[] =
    "\n"
    "  -d DIR               work in DIR (made if missing) instead of the current folder\n"
    "  -o                   replace existing files without asking (as if answered A)\n"
    "  -n                   never replace existing files (as if answered S)\n"
    "  -l                   list the archive, as sfx86-pack -L does\n"
    "  -t                   test the archive, as sfx86-pack -t does\n"
    "      --screenshots DIR  save each picture shown as DIR/screen-NNN.png\n"
    "  -h, --help           this text\n"
    "      --version        the version\n";

enum class Action { kRun, kList, kTest, kHelp, kVersion };

struct Arguments {
  Action action = Action::kRun;
  sfx::HostOptions host;
  std::string workDir;    // -d
  uint8_t overwrite = 0;  // 0: ask, as the program does by itself
};

int usage() {
  fputs(kUsage, stderr);
  return kUsageExit;
}

// False on a mistake in the arguments.
bool parseArguments(int argc, char** argv, Arguments* arguments) {
  bool optionsEnded = false;
  bool haveFile = false;
  bool runOption = false;  // -d, -o, -n or --screenshots
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      if (arg.empty() || haveFile) return false;
      arguments->host.programFile = arg;
      haveFile = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      arguments->action = Action::kHelp;
      return true;
    } else if (arg == "--version") {
      arguments->action = Action::kVersion;
      return true;
    } else if (arg == "-d" || arg == "--screenshots") {
      if (i + 1 >= argc || argv[i + 1][0] == 0) return false;
      (arg == "-d" ? arguments->workDir : arguments->host.screenshotDir) = argv[++i];
      runOption = true;
    } else if (arg == "-o" || arg == "-n") {
      const uint8_t mode = arg == "-o" ? kOverwriteAll : kSkipAll;
      if (arguments->overwrite != 0 && arguments->overwrite != mode) return false;
      arguments->overwrite = mode;
      runOption = true;
    } else if (arg == "-l" || arg == "-t") {
      const Action action = arg == "-l" ? Action::kList : Action::kTest;
      if (arguments->action != Action::kRun && arguments->action != action) return false;
      arguments->action = action;
    } else {
      return false;
    }
  }
  // Listing and testing read the file where it is and change nothing.
  if (arguments->action != Action::kRun && runOption) return false;
  return haveFile;
}

// Makes `path` and any folder above it that is missing.
bool makeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// `path` as seen from the current folder, so that it still names the same
// file after the run has moved into another one.
std::string absolutePath(const std::string& path) {
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

sfx::RunState gState;

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parseArguments(argc, argv, &arguments)) return usage();
  switch (arguments.action) {
    case Action::kHelp:
      fputs(kUsage, stdout);
      fputs(kOptions, stdout);
      return 0;
    case Action::kVersion:
      printf("sfx86 %s, MIT License\n", SFX86_VERSION);
      return 0;
    case Action::kList:
      return sfx::pack::listArchive(arguments.host.programFile, stdout, stderr, "sfx86");
    case Action::kTest:
      return sfx::pack::testArchive(arguments.host.programFile, stdout, stderr, isatty(STDERR_FILENO) != 0,
                                     "sfx86");
    case Action::kRun:
      break;
  }

  sfx::HostOptions& options = arguments.host;
  if (!options.screenshotDir.empty()) {
    if (!makeFolders(options.screenshotDir)) {
      fprintf(stderr, "sfx86: cannot create %s: %s\n", options.screenshotDir.c_str(), strerror(errno));
      return kUsageExit;
    }
    options.screenshotDir = absolutePath(options.screenshotDir);
  }
  if (!arguments.workDir.empty()) {
    options.programFile = absolutePath(options.programFile);
    if (!makeFolders(arguments.workDir) || chdir(arguments.workDir.c_str()) != 0) {
      fprintf(stderr, "sfx86: cannot work in %s: %s\n", arguments.workDir.c_str(), strerror(errno));
      return kUsageExit;
    }
  }

  // Before the platform takes the terminal, whose handlers then run first.
  sfx::installInterruptionCleanup();
  sfx::HostPlatform platform(options);
  sfx::initRunState(gState, platform);
  gState.extract.overwriteMode = arguments.overwrite;
  uint8_t exitCode = sfx::runProgram(gState);
  platform.finish();
  return exitCode;
}
