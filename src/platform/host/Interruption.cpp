// The handler removes what is listed, restores the signal's default action
// and sends the signal again; it is delivered when the handler returns.
// Only async-signal-safe calls are made on the signal's path.
#include "platform/host/Interruption.h"

#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace sfx {

namespace {

// The core has at most its two temporary files and one output file at a
// time; the rest is room for handles the core leaves open on its failure
// paths.
constexpr int kEntries = 16;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Entry {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX];
};
Entry gEntries[kEntries];

void onInterruption(int signal) {
  for (Entry& entry : gEntries) {
    if (entry.used) unlink(entry.path);
  }
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

}  // namespace

void installInterruptionCleanup() {
  struct sigaction action = {};
  action.sa_handler = onInterruption;
  sigemptyset(&action.sa_mask);
  for (int signal : kCleanedSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kCleanedSignals) {
    struct sigaction previous = {};
    sigaction(signal, nullptr, &previous);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int noteUnfinishedFile(const char* path) {
  const size_t length = strlen(path);
  if (length >= PATH_MAX) return -1;
  int freeEntry = -1;
  for (int i = 0; i < kEntries; ++i) {
    if (gEntries[i].used && strcmp(gEntries[i].path, path) == 0) return i;
    if (!gEntries[i].used && freeEntry < 0) freeEntry = i;
  }
  if (freeEntry < 0) return -1;
  memcpy(gEntries[freeEntry].path, path, length + 1);
  gEntries[freeEntry].used = 1;
  return freeEntry;
}

void forgetUnfinishedFile(int entry) {
  if (entry >= 0 && entry < kEntries) gEntries[entry].used = 0;
}

void forgetUnfinishedFile(const char* path) {
  for (Entry& entry : gEntries) {
    if (entry.used && strcmp(entry.path, path) == 0) entry.used = 0;
  }
}

InterruptionsHeld::InterruptionsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kCleanedSignals) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

InterruptionsHeld::~InterruptionsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace sfx
