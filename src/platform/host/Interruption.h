// Ctrl-C, SIGTERM and SIGHUP end a run without leaving half-made files: the
// files the run has created and not finished -- its temporary files and an
// output file being written -- are removed, and the process then ends by
// the same signal, so a shell sees 128 + the signal (130 for Ctrl-C) and a
// script that ran it stops too.
//
// The list of unfinished files is fixed-size plain memory that the handler
// only reads: an entry's path is complete before the entry is marked in
// use, and the platform holds the signals back while it creates a file and
// notes it, so no file can be created without being noted.
//
// The terminal session installs its own handlers after this one and passes
// each signal on once the terminal is restored, so the terminal is given
// back first.
#pragma once

#include <signal.h>

namespace sfx {

// Installs the handlers (not for a signal the caller ignores, as under
// nohup). Call before the platform takes over the terminal.
void installInterruptionCleanup();

// Notes a file that the run has just created. Returns its entry (the same
// one for a path noted twice), or -1 when the list is full.
int noteUnfinishedFile(const char* path);
// The file is complete (closed) or gone: it stays as it is.
void forgetUnfinishedFile(int entry);
// Forgets every entry for `path` (after it has been removed).
void forgetUnfinishedFile(const char* path);

// Holds SIGINT, SIGTERM and SIGHUP back while it lives.
class InterruptionsHeld {
 public:
  InterruptionsHeld();
  ~InterruptionsHeld();
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace sfx
