// The terminal as the DOS console and keyboard.
//
// While the program runs, a terminal on standard input is in raw mode (no
// echo, no line editing, one key at a time, keys typed ahead kept) with
// signal keys left working, so Ctrl-C still interrupts; a terminal on
// standard output passes every byte unchanged (no LF to CR LF), as the DOS
// console does. The original settings come back on every way out: the
// normal end, the signals that end a program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and the crash signals) and a stop (Ctrl-Z; raw mode returns on
// resumption). The signal handlers use only async-signal-safe calls, on
// state prepared beforehand.
//
// There is one terminal per process, so the session's state is process-wide
// and at most one TerminalSession is active at a time.
#pragma once

#include <stddef.h>

#include "platform/host/KeyDecoder.h"

namespace sfx {

class TerminalSession final : public ByteSource {
 public:
  // Takes over the terminal on fds 0 and 1 where they are terminals.
  TerminalSession();
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool inputIsTerminal() const { return inputTerminal_; }
  bool outputIsTerminal() const { return outputTerminal_; }
  // An output terminal that can show colours (TERM set and not "dumb").
  bool outputHasColour() const { return outputColour_; }
  // The output terminal's size in cells (80 x 24 when it cannot be asked).
  void size(int* columns, int* rows) const;

  // Writes all of `bytes` to standard output; errors are ignored, as the
  // DOS console reports none.
  static void writeOut(const void* bytes, size_t count);

  // The alternate screen, for pictures: entered with the cursor hidden, left
  // with the main screen as it was.
  void enterAlternateScreen();
  void leaveAlternateScreen();
  bool inAlternateScreen() const;

  // Puts the terminals back as they were; further calls do nothing.
  void restore();

  // ByteSource over standard input.
  int nextByte(int waitMs) override;

 private:
  bool inputTerminal_ = false;
  bool outputTerminal_ = false;
  bool outputColour_ = false;
  unsigned char buffer_[64];
  int bufferStart_ = 0;
  int bufferEnd_ = 0;
  bool ended_ = false;
};

}  // namespace sfx
