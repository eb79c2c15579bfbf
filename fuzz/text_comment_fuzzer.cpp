// The text comment viewer (plain and attributed) on the emulated adapter,
// with scripted keys and read faults; see ViewerHarness.h for the input.
#include "ViewerHarness.h"
#include "comment/TextComment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kTypes[] = {sfx::kBlockTextComment, sfx::kBlockCellComment};
  sfx::fuzz::runViewer(data, size, kTypes, sizeof kTypes, 20000, sfx::showTextComment);
  return 0;
}
