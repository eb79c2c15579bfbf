// sfx86-pack: makes, lists and tests self-extracting archives. The work is
// in the writer library (pack/); this only turns arguments into calls and
// results into messages and an exit code (0 success, 1 failure or damage,
// 2 a mistake in the arguments).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pack/ArchiveReader.h"
#include "pack/CommandLine.h"
#include "pack/OutputFile.h"
#include "pack/Packer.h"

int main(int argc, char** argv) {
  using namespace sfx::pack;
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  try {
    line = parseCommandLine(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "sfx86-pack: %s\n(sfx86-pack --help shows the options)\n", e.what());
    return 2;
  }
  const bool terminal = isatty(STDERR_FILENO);
  switch (line.action) {
    case Action::kHelp:
      std::fputs(usageText(), stdout);
      return 0;
    case Action::kVersion:
      std::printf("sfx86-pack %s, MIT License\n", SFX86_VERSION);
      return 0;
    case Action::kList:
      return listArchive(line.archive, stdout, stderr);
    case Action::kTest:
      return testArchive(line.archive, stdout, stderr, terminal);
    case Action::kPack:
      break;
  }
  if (line.pathsFromInput) readPathList(stdin, line.pack.inputs);
  Log log;
  log.stream = stderr;
  log.noteStream = stdout;
  log.verbose = line.verbose;
  line.pack.progress = terminal;
  installInterruptCleanup();
  try {
    const PackSummary summary = packArchive(line.pack, log);
    if (line.verbose) {
      std::printf("%s: %u files, %u folders, %llu bytes packed into %llu\n", line.pack.output.c_str(),
                  summary.files, summary.folders, static_cast<unsigned long long>(summary.inputBytes),
                  static_cast<unsigned long long>(summary.archiveBytes));
    }
  } catch (const PackError& e) {
    std::fprintf(stderr, "sfx86-pack: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sfx86-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}
