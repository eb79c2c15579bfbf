// The trailing blocks are chained backwards: the last 16 bytes of the file
// are the newest block's trailer, and the 16 bytes in front of each block are
// the trailer of the block before it. The walk follows that chain from the
// end, so the newest comment is shown first and a recovery record only sees
// what lies before it.
//
// Invariant: every trailer the walk reads lies strictly before the one it
// read last. A trailer whose block would begin behind the trailer's first
// byte (inside the trailer, at it or further on) describes no block and ends
// the walk: no handler ever sees a block of negative length, and no file,
// however it is made, can send the walk round in a loop.
#include "container/TrailingBlocks.h"

#include "comment/PictureComment.h"
#include "comment/TextComment.h"
#include "container/Format.h"
#include "engine/Engine.h"
#include "engine/StreamAdapters.h"
#include "recovery/RecoveryCheck.h"
#include "run/Console.h"
#include "run/RunState.h"

namespace sfx {

namespace {

const char kErrorUnpackingComment[] = "Error unpacking COMMENT!\r\n$";
const char kUnknownCommentType[] = "Unknown comment type!\r\n$";

bool seekTo(RunState& state, uint32_t position) {
  uint32_t reached = 0;
  return state.platform->seek(state.archive, static_cast<int32_t>(position), SeekFrom::kStart, &reached);
}

// Unpacks the comment block at the archive's position into the dir temp
// file. False when the temp file cannot be created (the walk ends);
// `unpacked` tells whether the engine took the stream.
bool unpackComment(RunState& state, bool* unpacked) {
  Platform& platform = *state.platform;
  if (!platform.create(kDirTempName, kAttrArchive, &state.dirTemp)) {
    state.dirTemp = kNoFile;
    return false;
  }
  state.keyPhase = 0;
  state.tempWriteFailed = false;
  *unpacked = unpackStream(state.workSegment, archiveReader(state), tempFileWriter(state)) == kUnpackOk &&
              !state.tempWriteFailed;
  platform.close(state.dirTemp);
  state.dirTemp = kNoFile;
  return true;
}

// Shows the unpacked comment of a known type. The dir temp handle stays in
// the run state while the viewer runs, so that an early exit closes it.
void showComment(RunState& state, uint8_t blockType) {
  Platform& platform = *state.platform;
  if (!platform.open(kDirTempName, OpenMode::kRead, &state.dirTemp)) {
    state.dirTemp = kNoFile;
    return;
  }
  if (blockType == kBlockTextComment || blockType == kBlockCellComment) {
    showTextComment(state, state.dirTemp, blockType);
  } else {
    showPictureComment(state, state.dirTemp, blockType);
  }
  if (state.ended) return;
  platform.close(state.dirTemp);
  state.dirTemp = kNoFile;
}

}  // namespace

void walkTrailingBlocks(RunState& state) {
  Platform& platform = *state.platform;
  uint32_t trailerPosition = 0;
  if (!platform.seek(state.archive, -static_cast<int32_t>(kBlockTrailerSize), SeekFrom::kEnd, &trailerPosition)) {
    return;
  }
  uint8_t bytes[kBlockTrailerSize];
  for (;;) {
    uint16_t got = 0;
    if (!platform.read(state.archive, bytes, kBlockTrailerSize, &got) || got < kBlockTrailerSize) return;
    if (!hasTrailerMagic(bytes)) return;
    state.trailer = parseBlockTrailer(bytes);

    uint32_t blockPosition = state.archiveStart + state.trailer.blockOffset;
    uint32_t previousTrailer = blockPosition - kBlockTrailerSize;
    if (blockPosition > trailerPosition || previousTrailer >= trailerPosition) return;
    if (!seekTo(state, blockPosition)) return;

    uint8_t blockType = state.trailer.blockType;
    if (blockType == kBlockRecoveryRecord) {
      checkRecoveryRecord(state);
    } else {
      bool unpacked = false;
      if (!unpackComment(state, &unpacked)) return;
      if (!unpacked) {
        printText(platform, kErrorUnpackingComment);
      } else if (blockType == kBlockTextComment || blockType == kBlockCellComment ||
                 blockType == kBlockRawPicture || blockType == kBlockPicture640 ||
                 blockType == kBlockPicture320) {
        showComment(state, blockType);
      } else {
        printText(platform, kUnknownCommentType);
      }
    }
    if (state.ended) return;

    if (!seekTo(state, previousTrailer)) return;
    trailerPosition = previousTrailer;
  }
}

}  // namespace sfx
