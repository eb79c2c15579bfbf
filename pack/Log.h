// How the writer reports: a failure is a PackError carrying the whole
// message (the tool prints it and exits nonzero, and nothing has been left
// behind by then); warnings and -v notes go through a Log, which tests can
// read back instead of a terminal.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace sfx::pack {

class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

struct Log {
  bool verbose = false;
  FILE* stream = nullptr;      // warnings: stderr in the tool; null keeps them only
  FILE* noteStream = nullptr;  // -v notes: stdout in the tool
  std::vector<std::string> warnings;
  std::vector<std::string> notes;

  void warning(const std::string& message) {
    warnings.push_back(message);
    if (stream) std::fprintf(stream, "sfx86-pack: warning: %s\n", message.c_str());
  }
  // Shown only with -v.
  void note(const std::string& message) {
    notes.push_back(message);
    if (noteStream && verbose) std::fprintf(noteStream, "%s\n", message.c_str());
  }
};

}  // namespace sfx::pack
