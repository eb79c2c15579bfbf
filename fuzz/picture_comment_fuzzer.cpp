// The picture comment viewer (raw 320x200, 640x480 and 320x200 with a
// header, every depth) on the emulated adapter, with scripted keys and read
// faults; see ViewerHarness.h for the input. The guarded platform checks
// every store against the 64 KB video window and every DAC block and port.
#include "ViewerHarness.h"
#include "comment/PictureComment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kTypes[] = {sfx::kBlockRawPicture, sfx::kBlockPicture640, sfx::kBlockPicture320};
  sfx::fuzz::runViewer(data, size, kTypes, sizeof kTypes, 330000, sfx::showPictureComment);
  return 0;
}
