// The text comment viewer (plain and attributed) on the emulated adapter,
// with scripted keys and read faults; see ViewerHarness.h for the input.
// Without faults the whole comment must reach the screen: a plain comment
// byte for byte on the console before the prompt, an attributed one as one
// character-and-attribute write per whole cell.
#include <string>

#include "ViewerHarness.h"
#include "comment/TextComment.h"

namespace {

const std::string kPrompt = "\r\nPress any key to continue";
const std::string kBlankPrompt = "\r" + std::string(25, ' ') + "\r";

void showAndCheck(sfx::RunState& state, sfx::FileHandle file, uint8_t blockType) {
  auto& guarded = static_cast<sfx::fuzz::GuardedPlatform&>(*state.platform);
  sfx::TestPlatform& platform = guarded.inner();
  // The comment as the dir temp file holds it, and whether a fault is armed.
  const std::vector<uint8_t> comment = platform.fileData(sfx::kDirTempName);
  sfx::showTextComment(state, file, blockType);
  const std::string& console = platform.console();
  const std::string ending = state.ended ? kPrompt : kPrompt + kBlankPrompt;
  if (console.size() < ending.size() || console.compare(console.size() - ending.size(), ending.size(), ending) != 0) {
    sfx::fuzz::fail("the prompt is not the last thing on the console");
  }
  if (!sfx::fuzz::viewerFaultArmed()) {
    if (blockType == sfx::kBlockTextComment) {
      if (console.compare(0, console.size() - ending.size(), std::string(comment.begin(), comment.end())) != 0) {
        sfx::fuzz::fail("the plain comment did not reach the console whole");
      }
    } else {
      size_t writes = 0;
      for (const std::string& line : platform.videoLog()) writes += line.compare(0, 9, "charattr ") == 0;
      if (writes != comment.size() / 2 + 1) {
        sfx::fuzz::fail("not one write per cell", std::to_string(writes) + " for " + std::to_string(comment.size()));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kTypes[] = {sfx::kBlockTextComment, sfx::kBlockCellComment};
  sfx::fuzz::runViewer(data, size, kTypes, sizeof kTypes, 20000, showAndCheck);
  return 0;
}
