// The "Extracting" line, the overwrite prompt and the creation of a file.
#pragma once

namespace sfx {

struct RunState;

// Shows CurrentFile's "Extracting" line and opens its output file, or sets
// its outputPath to null when it is skipped or cannot be created.
void beginOutputFile(RunState& state);
// The existence test, the prompt and the creation of `path` (a buffer that
// makePathDirectories may cut and restore).
void createOutputFile(RunState& state, char* path);
// Makes every directory `path` names before its last component.
void makePathDirectories(RunState& state, char* path);

// True when an archive path stays inside the working directory and every
// host can represent it: not empty, no empty, "." or ".." component (so no
// leading or doubled backslash), no ':' (no drive prefix) and no '/'.
bool isSafeArchivePath(const char* path);

}  // namespace sfx
