// Some hot loops of the encoder have a second version that works in AVX2
// vector lanes. Both versions give the same results; `kAuto` takes the
// vector one where the processor has the instructions it needs, and tests
// pin each. `kWide` on a processor without them is not allowed.
#pragma once

namespace sfx::pack {

enum class LoopPath { kAuto, kPlain, kWide };

}  // namespace sfx::pack
