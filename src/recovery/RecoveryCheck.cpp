// Placeholder.
#include "recovery/RecoveryCheck.h"

namespace sfx {

void checkRecoveryRecord(RunState&) {}

}  // namespace sfx
