// Placeholder.
#include "extract/FileCreation.h"

namespace sfx {

void beginOutputFile(RunState&) {}
void createOutputFile(RunState&, char*) {}
void makePathDirectories(RunState&, char*) {}
bool isSafeArchivePath(const char*) { return false; }

}  // namespace sfx
