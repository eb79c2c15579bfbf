// Making a self-extracting file: the stub, then at archiveStart the header,
// the scrambled data stream, the scrambled directory stream, the comment
// blocks and, last, the recovery record that protects everything before it.
//
// Every check that can fail on the inputs (options, stub, comments, the
// tree and the program's limits) runs before the output is opened, and the
// output is written to a temporary file that replaces OUT only when
// complete, so a failure never leaves a partial or damaged OUT behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/Log.h"
#include "pack/PictureComment.h"

namespace sfx::pack {

enum class CommentKind { kText, kCells, kAnsi, kPicture };

struct CommentSource {
  CommentKind kind = CommentKind::kText;
  std::string path;
  PictureMode pictureMode = PictureMode::k13h;
};

struct RecoveryGeometry {
  uint16_t sectorSize = 512;
  uint16_t areaCount = 16;
};

struct PackOptions {
  std::string output;
  std::vector<std::string> inputs;
  // Shell patterns of files and folders to leave out (InputTree.h).
  std::vector<std::string> exclude;
  int level = 6;
  bool stored = false;
  bool delta = false;
  // In the order given: the program shows them in this order.
  std::vector<CommentSource> comments;
  std::optional<RecoveryGeometry> recovery;
  // Instead of a geometry: about this percentage of the protected bytes.
  std::optional<double> recoveryPercent;
  std::string stubPath;  // empty: the project's own stub
  bool progress = false;
};

// Files sharing fewer leading bytes than this with the file before them
// store them in the stream as usual: below it the saving is a few bytes.
constexpr uint32_t kMinSharedPrefix = 16;

struct PackSummary {
  uint32_t files = 0;
  uint32_t folders = 0;
  uint64_t inputBytes = 0;     // all file contents
  uint64_t sharedBytes = 0;    // left out as shared prefixes
  uint64_t archiveBytes = 0;   // the whole output, stub included
};

// The record's geometry for about `percent` % of `protectedBytes`: the one
// with the most parity (the longest run of damage it can rebuild) among those
// no larger than that, more areas breaking a tie; when none is that small,
// the smallest record there is. Its size is one check byte per sector plus
// A x S parity bytes.
RecoveryGeometry recoveryGeometryFor(uint64_t protectedBytes, double percent);
uint64_t recoveryRecordBytes(uint64_t protectedBytes, const RecoveryGeometry& geometry);

// Throws PackError; OUT is then unchanged.
PackSummary packArchive(const PackOptions& options, Log& log);

// A comment's unpacked data and block type, as it will be stored.
struct PreparedComment {
  uint8_t blockType = 0;
  std::vector<uint8_t> data;
  std::string description;
};
PreparedComment prepareComment(const CommentSource& source, Log& log);

}  // namespace sfx::pack
