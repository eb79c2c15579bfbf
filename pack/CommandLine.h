// The sfx86-pack command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pack/Log.h"
#include "pack/Packer.h"

namespace sfx::pack {

enum class Action { kPack, kList, kTest, kHelp, kVersion };

struct CommandLine {
  Action action = Action::kPack;
  PackOptions pack;
  std::string archive;  // -L and -t
  bool verbose = false;
  bool pathsFromInput = false;  // -@: more PATHs follow on standard input
};

// A mistake in the arguments; the tool prints it with the usage hint.
class UsageError : public PackError {
 public:
  using PackError::PackError;
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

// -@: appends the paths in `in`, one a line; empty lines are passed over.
void readPathList(FILE* in, std::vector<std::string>& paths);

const char* usageText();

}  // namespace sfx::pack
