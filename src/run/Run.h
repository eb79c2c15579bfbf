// The program's top-level flow.
#pragma once

#include <stdint.h>

namespace sfx {

struct RunState;

constexpr uint8_t kExitOk = 0;
constexpr uint8_t kExitNoMemory = 8;

// Runs the whole program over `state` (freshly initialised) and returns the
// exit code.
uint8_t runProgram(RunState& state);

// Esc after a comment: closes and deletes the dir temp file, closes the
// archive and marks the run as ended with exit code 0.
void earlyExit(RunState& state);

// Ends the run at once with exit code 0, leaving handles and files as they
// are (Quit at the recovery prompts).
void endProgram(RunState& state);

// The two directory passes over the open dir temp file. The counting pass
// counts the file records, sets prefixStoreNeeded and makes every
// directory; the extraction pass rewinds and takes the first file record.
// Both false when there is no file record.
bool countFileRecords(RunState& state);
bool beginExtractionPass(RunState& state);

}  // namespace sfx
