// Writing through a temporary file. The signal handler may only use
// async-signal-safe calls, so the open temporary file's path is kept in a
// fixed buffer it can pass to unlink().
#include "pack/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "pack/Log.h"

namespace sfx::pack {
namespace {

// Holds the open temporary file's path with its terminating zero. The constructor refuses any
// pattern that would not fit, so the copy into it stays within bounds.
char gPendingPath[4096];
// Set to 1 only after the path has been copied in, and cleared by discard() and commit(). The
// handler unlinks only while it is 1.
volatile sig_atomic_t gPending = 0;

// After unlinking, it restores the default action and raises the signal again, so the process ends
// with that signal's usual status.
void onSignal(int signal) {
  if (gPending) unlink(gPendingPath);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

std::string errorText() { return std::strerror(errno); }

}  // namespace

void installInterruptCleanup() {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, onSignal);
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // For example, "out/a.exe" gives "out/.a.exe.XXXXXX" and "a.exe" gives ".a.exe.XXXXXX". The
  // temporary file sits in the target's own folder, so the final rename stays within one
  // filesystem.
  std::string pattern = (slash == std::string::npos ? "" : folder) + "." + name + ".XXXXXX";
  if (pattern.size() >= sizeof gPendingPath) throw PackError("output path too long: " + target);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  // mkstemp fills in the XXXXXX in place, which is why a writable buffer is used and the final
  // name is read back from it.
  fd_ = mkstemp(buffer.data());
  if (fd_ < 0) throw PackError("cannot write in " + folder + ": " + errorText());
  temporaryPath_ = buffer.data();
  std::memcpy(gPendingPath, buffer.data(), buffer.size());
  gPending = 1;
  // Ordinary file permissions, as a newly created file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  gPending = 0;
  if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
}

void OutputFile::write(const uint8_t* bytes, size_t count) {
  write(bytes, count, [](uint8_t*, size_t) {});
}

void OutputFile::flush() {
  size_t done = 0;
  // write may take fewer bytes than offered, so it loops; EINTR retries, and zero or an error
  // fails.
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw PackError("cannot write " + temporaryPath_ + ": " + errorText());
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void OutputFile::patch(uint64_t offset, const uint8_t* bytes, size_t count) {
  // Flushing first means a later flush cannot write buffered bytes over the patch. pwrite leaves
  // the file offset at the end.
  flush();
  if (pwrite(fd_, bytes, count, static_cast<off_t>(offset)) != static_cast<ssize_t>(count)) {
    throw PackError("cannot write " + temporaryPath_ + ": " + errorText());
  }
}

// Returns less than count only when the end of the file is reached.
size_t OutputFile::readAt(uint64_t offset, uint8_t* bytes, size_t count) {
  flush();
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PackError("cannot read back " + temporaryPath_ + ": " + errorText());
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void OutputFile::commit() {
  flush();
  // Syncing before the rename ensures the target never names data that is not yet on disk.
  if (fsync(fd_) != 0) throw PackError("cannot write " + temporaryPath_ + ": " + errorText());
  if (::close(fd_) != 0) {
    // Cleared so that the destructor's discard() does not close the descriptor again; it still
    // unlinks the temporary file.
    fd_ = -1;
    throw PackError("cannot write " + temporaryPath_ + ": " + errorText());
  }
  fd_ = -1;
  // If the rename fails, committed_ stays false, so the destructor removes the temporary file.
  if (rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
    throw PackError("cannot create " + target_ + ": " + errorText());
  }
  committed_ = true;
  gPending = 0;
}

}  // namespace sfx::pack
