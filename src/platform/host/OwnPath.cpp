// The alias descriptor is an O_PATH one: it needs no permission on the file
// itself and only pins it; every real access goes through a fresh open of
// /proc/self/fd/N, with the file's own permissions.
#include "platform/host/OwnPath.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace sfx {

namespace {

std::string absoluteOf(const std::string& file) {
  char resolved[PATH_MAX];
  if (realpath(file.c_str(), resolved) != nullptr) return resolved;
  if (!file.empty() && file[0] == '/') return file;
  // A file that does not exist: the textual path is as good as any, since
  // opening it fails either way.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return file;
  std::string joined = cwd;
  if (joined.back() != '/') joined += '/';
  return joined + file;
}

}  // namespace

OwnPath::OwnPath(const std::string& file) : absolute_(absoluteOf(file)) {
  if (absolute_.size() <= kOwnPathLimit) {
    path_ = absolute_;
    return;
  }
  aliasFd_ = ::open(absolute_.c_str(), O_PATH | O_CLOEXEC);
  if (aliasFd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(aliasFd_);
}

OwnPath::~OwnPath() {
  if (aliasFd_ >= 0) ::close(aliasFd_);
}

std::vector<uint8_t> buildEnvironmentBlock(const std::string& ownPath) {
  static const char kStrings[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0PROMPT=$P$G\0";
  std::vector<uint8_t> block(kStrings, kStrings + sizeof kStrings - 1);
  block.push_back(0);  // the empty string that ends the variables
  block.push_back(1);  // one further string: the program's path
  block.push_back(0);
  block.insert(block.end(), ownPath.begin(), ownPath.end());
  block.push_back(0);
  return block;
}

}  // namespace sfx
