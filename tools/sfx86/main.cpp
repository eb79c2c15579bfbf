// sfx86: runs a self-extracting program on Linux as DOS would run it.
//
// Deliberately thin: the arguments, the host platform, the core's run, the
// exit code. The run state is static, so the core's fixed buffers are set up
// once and never come from the heap.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/host/HostPlatform.h"
#include "run/Run.h"
#include "run/RunState.h"

namespace {

constexpr int kUsageExit = 2;

int usage() {
  fputs("usage: sfx86 [--screenshots DIR] FILE\n", stderr);
  return kUsageExit;
}

sfx::RunState gState;

}  // namespace

int main(int argc, char** argv) {
  sfx::HostOptions options;
  if (argc == 2 && argv[1][0] != '-') {
    options.programFile = argv[1];
  } else if (argc == 4 && strcmp(argv[1], "--screenshots") == 0 && argv[2][0] != 0 && argv[3][0] != '-') {
    options.screenshotDir = argv[2];
    options.programFile = argv[3];
  } else {
    return usage();
  }
  if (options.programFile.empty()) return usage();

  if (!options.screenshotDir.empty()) {
    struct stat status;
    if (mkdir(options.screenshotDir.c_str(), 0777) != 0 && errno != EEXIST) {
      fprintf(stderr, "sfx86: cannot create %s: %s\n", options.screenshotDir.c_str(), strerror(errno));
      return kUsageExit;
    }
    if (stat(options.screenshotDir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      fprintf(stderr, "sfx86: %s is not a directory\n", options.screenshotDir.c_str());
      return kUsageExit;
    }
  }

  sfx::HostPlatform platform(options);
  sfx::initRunState(gState, platform);
  uint8_t exitCode = sfx::runProgram(gState);
  platform.finish();
  return exitCode;
}
