// The engine's side of the gate: runs inside the WorkSegment, where the
// program's data cannot be reached, so this file (like the engine) must not
// touch static data. The build checks that.
#include "engine/Engine.h"

static_assert(sfx::layout::kEngineStackSize - 16 == SFX86_DOS_ENGINE_STACK,
              "the stack check knows the engine's stack size");

extern "C" int16_t engineReadThunk(void* context, uint8_t* buffer, uint16_t count);
extern "C" uint16_t engineWriteThunk(void* context, uint8_t* buffer, uint16_t count);

// `base` is the WorkSegment's address in its own segment (0); it comes from
// the assembly side, so the compiler makes no assumption about it.
extern "C" uint16_t engineEntry(sfx::WorkSegment* base) {
  return sfx::unpack(*base, sfx::ReadFn{engineReadThunk, nullptr}, sfx::WriteFn{engineWriteThunk, nullptr});
}
