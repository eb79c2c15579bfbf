// The "Extracting" line, the overwrite prompt and the creation of a file.
#pragma once

namespace sfx {

struct RunState;

void beginOutputFile(RunState& state);
void createOutputFile(RunState& state, char* path);
// Makes every directory `path` names before its last component.
void makePathDirectories(RunState& state, char* path);

// True when an archive path stays inside the working directory and can be
// represented on every platform: no empty, "." or ".." component, no leading
// backslash, no drive prefix, no "/" or ":".
bool isSafeArchivePath(const char* path);

}  // namespace sfx
