// Process-wide terminal state lives in plain statics so that a signal
// handler can reach it: which fds were changed, their original settings,
// and whether the alternate screen or hidden cursor must be undone.
#include "platform/host/Terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sfx {

namespace {

struct SavedTerminal {
  int fd = -1;
  struct termios original;
  struct termios active;
};

// Up to two terminals: standard input's and, when it is another device,
// standard output's.
SavedTerminal gSaved[2];
int gSavedCount = 0;
volatile sig_atomic_t gActive = 0;          // settings changed and not yet restored
volatile sig_atomic_t gAlternateScreen = 0;  // alternate screen entered, cursor hidden
volatile sig_atomic_t gOutputTerminal = 0;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = 65;
// What each signal did before the session, put back when it ends (a
// sanitizer's crash reporter, for example, still gets its crash).
struct sigaction gPrevious[kSignalCount];
bool gHooked[kSignalCount];
bool gStopHooked = false;

bool isFault(int signal) { return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL; }

void writeAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

// Async-signal-safe: undoes the screen state and the terminal settings.
void restoreNow() {
  if (!gActive) return;
  if (gOutputTerminal) {
    static const char kPlain[] = "\x1b[0m";
    writeAll(1, kPlain, sizeof kPlain - 1);
    if (gAlternateScreen) {
      static const char kLeave[] = "\x1b[?25h\x1b[?1049l";
      writeAll(1, kLeave, sizeof kLeave - 1);
    }
  }
  for (int i = gSavedCount - 1; i >= 0; --i) tcsetattr(gSaved[i].fd, TCSANOW, &gSaved[i].original);
}

// Async-signal-safe: back into the program's settings after a stop.
void reapply() {
  for (int i = 0; i < gSavedCount; ++i) tcsetattr(gSaved[i].fd, TCSANOW, &gSaved[i].active);
}

void onEndSignal(int signal) {
  int savedErrno = errno;
  restoreNow();
  gActive = 0;
  if (signal > 0 && signal < kSignalCount && gHooked[signal]) {
    sigaction(signal, &gPrevious[signal], nullptr);
    gHooked[signal] = false;
  } else {
    ::signal(signal, SIG_DFL);
  }
  // A fault recurs by itself when the instruction runs again; any other
  // signal is sent again, to be handled as before once this handler returns.
  if (!isFault(signal)) raise(signal);
  errno = savedErrno;
}

void onStop(int) {
  int savedErrno = errno;
  restoreNow();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  struct sigaction action = {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  reapply();
  if (gAlternateScreen && gOutputTerminal) {
    // Back on the picture's screen (blank until the next draw), so that
    // leaving it later returns to the text screen as it was.
    static const char kEnter[] = "\x1b[?1049h\x1b[?25l";
    writeAll(1, kEnter, sizeof kEnter - 1);
  }
  errno = savedErrno;
}

void installHandlers() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onEndSignal;
  for (int signal : kEndSignals) {
    struct sigaction previous = {};
    sigaction(signal, nullptr, &previous);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;  // e.g. under nohup
    gPrevious[signal] = previous;
    gHooked[signal] = true;
    sigaction(signal, &action, nullptr);
  }
  struct sigaction previousStop = {};
  sigaction(SIGTSTP, nullptr, &previousStop);
  if (previousStop.sa_handler != SIG_IGN) {  // a shell without job control ignores it
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, nullptr);
    gStopHooked = true;
  }
}

void removeHandlers() {
  for (int signal : kEndSignals) {
    if (!gHooked[signal]) continue;
    sigaction(signal, &gPrevious[signal], nullptr);
    gHooked[signal] = false;
  }
  if (gStopHooked) ::signal(SIGTSTP, SIG_DFL);
  gStopHooked = false;
}

bool sameDevice(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

TerminalSession::TerminalSession() {
  // A closed reader must not kill the program with SIGPIPE before the
  // terminal is restored; console writes simply go nowhere.
  ::signal(SIGPIPE, SIG_IGN);

  inputTerminal_ = isatty(0) != 0;
  outputTerminal_ = isatty(1) != 0;
  const char* term = getenv("TERM");
  outputColour_ = outputTerminal_ && term != nullptr && term[0] != 0 && strcmp(term, "dumb") != 0;
  gOutputTerminal = outputTerminal_;

  gSavedCount = 0;
  bool shared = inputTerminal_ && outputTerminal_ && sameDevice(0, 1);
  if (inputTerminal_) {
    SavedTerminal& saved = gSaved[gSavedCount];
    if (tcgetattr(0, &saved.original) == 0) {
      saved.fd = 0;
      saved.active = saved.original;
      // Raw input: bytes at once, no echo, no translation of CR, no
      // flow-control keys; ISIG stays so that Ctrl-C interrupts.
      saved.active.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
      saved.active.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
      saved.active.c_cc[VMIN] = 1;
      saved.active.c_cc[VTIME] = 0;
      if (shared) saved.active.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ++gSavedCount;
    } else {
      inputTerminal_ = false;
    }
  }
  if (outputTerminal_ && !shared) {
    SavedTerminal& saved = gSaved[gSavedCount];
    if (tcgetattr(1, &saved.original) == 0) {
      saved.fd = 1;
      saved.active = saved.original;
      saved.active.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ++gSavedCount;
    }
  }
  if (gSavedCount > 0 || outputTerminal_) {
    installHandlers();
    gActive = 1;
    reapply();  // TCSANOW: keys typed ahead stay in the buffer
  }
}

TerminalSession::~TerminalSession() { restore(); }

void TerminalSession::restore() {
  if (!gActive) return;
  restoreNow();
  gActive = 0;
  gAlternateScreen = 0;
  removeHandlers();
}

void TerminalSession::size(int* columns, int* rows) const {
  struct winsize window = {};
  if (outputTerminal_ && ioctl(1, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
    *columns = window.ws_col;
    *rows = window.ws_row;
    return;
  }
  *columns = 80;
  *rows = 24;
}

void TerminalSession::writeOut(const void* bytes, size_t count) {
  writeAll(1, static_cast<const char*>(bytes), count);
}

void TerminalSession::enterAlternateScreen() {
  if (gAlternateScreen || !outputTerminal_) return;
  static const char kEnter[] = "\x1b[?1049h\x1b[?25l";
  gAlternateScreen = 1;
  writeOut(kEnter, sizeof kEnter - 1);
}

void TerminalSession::leaveAlternateScreen() {
  if (!gAlternateScreen) return;
  static const char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
  writeOut(kLeave, sizeof kLeave - 1);
  gAlternateScreen = 0;
}

bool TerminalSession::inAlternateScreen() const { return gAlternateScreen != 0; }

int TerminalSession::nextByte(int waitMs) {
  if (bufferStart_ < bufferEnd_) return buffer_[bufferStart_++];
  if (ended_) return kEnd;
  if (waitMs >= 0) {
    struct pollfd input = {0, POLLIN, 0};
    int ready;
    do {
      ready = poll(&input, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return kTimeout;
  }
  ssize_t got;
  do {
    got = ::read(0, buffer_, sizeof buffer_);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    ended_ = true;
    return kEnd;
  }
  bufferStart_ = 1;
  bufferEnd_ = static_cast<int>(got);
  return buffer_[0];
}

}  // namespace sfx
