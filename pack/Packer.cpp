// The writer's one pass over the output.
//
// The data stream comes first and the directory behind it, so a file's
// shared prefix is measured while the file is streamed: the file and the one
// before it are read side by side until they differ, and only the bytes
// after the shared part go into the stream. Memory stays two read buffers
// and the encoder's window, whatever the files' sizes.
//
// A file that changes size while it is packed makes the pack fail: its
// directory record would no longer match the stream.
#include "pack/Packer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "container/Format.h"
#include "pack/DirectoryBuilder.h"
#include "pack/InputTree.h"
#include "pack/OutputFile.h"
#include "pack/Progress.h"
#include "pack/RecoveryRecord.h"
#include "pack/StreamWriter.h"
#include "pack/Stub.h"
#include "pack/TextComments.h"

namespace sfx::pack {
namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFull;

std::string errorText() { return std::strerror(errno); }

std::vector<uint8_t> readWholeFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError(std::string("cannot read ") + what + " " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError(std::string("cannot read ") + what + " " + path);
  return bytes;
}

class InputFile {
 public:
  // `checkEnd`: the file must end at its recorded size (expectEnd).
  explicit InputFile(const InputEntry& entry, bool checkEnd = true)
      : path_(entry.hostPath), left_(entry.size), checkEnd_(checkEnd) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw PackError("cannot read " + path_ + ": " + errorText());
  }
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  uint64_t left() const { return left_; }

  // Reads min(count, left) bytes; the file must still hold them. With
  // `checkEnd`, the read that takes the last of them asks for one byte
  // more, so `bytes` must have room for count + 1: a file that returns it
  // has grown, and one that comes up short there has shown its end, which
  // spares expectEnd a read.
  size_t read(uint8_t* bytes, size_t count) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, left_));
    const size_t ask = checkEnd_ && want == left_ ? want + 1 : want;
    size_t done = 0;
    while (done < want) {
      const ssize_t n = ::read(fd_, bytes + done, ask - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw PackError("cannot read " + path_ + ": " + errorText());
      if (n == 0) throw PackError(path_ + " became shorter while it was being packed");
      done += static_cast<size_t>(n);
    }
    if (done > want) throw PackError(path_ + " grew while it was being packed");
    endSeen_ = want > 0 && ask > want;  // the last read asked for more than it got: the end
    left_ -= want;
    return want;
  }

  // Passes over `count` bytes, which the file must hold.
  void skip(uint64_t count) {
    if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) {
      throw PackError("cannot read " + path_ + ": " + errorText());
    }
    left_ -= std::min(count, left_);
  }

  // After the last read: the file must end there.
  void expectEnd() {
    if (endSeen_) return;
    uint8_t byte;
    ssize_t n;
    do n = ::read(fd_, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n > 0) throw PackError(path_ + " grew while it was being packed");
  }

 private:
  std::string path_;
  uint64_t left_;
  int fd_ = -1;
  bool checkEnd_;
  bool endSeen_ = false;
};

// The data stream: file bytes after their shared prefixes, delta-coded when
// asked, into the stream writer.
class DataStream {
 public:
  DataStream(OutputFile& out, const PackOptions& options, Progress& progress)
      : writer_(out, !options.stored, options.level),
        delta_(options.delta),
        progress_(progress),
        buffer_(kChunk + 1),
        first_(kChunk + 1),
        previousFirst_(kChunk + 1),
        previousBuffer_(kChunk + 1) {}

  // Streams one file; returns its shared prefix length. The previous file's
  // first chunk is still in memory, so most comparisons read no file twice;
  // only a prefix longer than that chunk reads on in the previous file.
  uint32_t addFile(const InputEntry& entry, const InputEntry* previous) {
    InputFile file(entry);
    std::unique_ptr<InputFile> before;
    bool comparing = previous && previous->size > 0 && entry.size > 0;
    uint64_t common = 0;
    uint32_t prefix = 0;
    bool firstChunk = true;
    while (file.left() > 0) {
      uint8_t* chunk = firstChunk ? first_.data() : buffer_.data();
      const size_t n = file.read(chunk, kChunk);
      progress_.advance(n);
      if (!comparing) {
        emit(chunk, n);
        firstChunk = false;
        continue;
      }
      const uint8_t* old = previousFirst_.data();
      size_t m = std::min(n, previousFirstSize_);
      if (!firstChunk) {
        if (!before) {
          before = std::make_unique<InputFile>(*previous, false);
          before->skip(kChunk);
        }
        m = before->read(previousBuffer_.data(), n);
        old = previousBuffer_.data();
      }
      firstChunk = false;
      const size_t same = static_cast<size_t>(std::mismatch(chunk, chunk + m, old).first - chunk);
      common += same;
      if (same == n) continue;  // still inside the shared part
      comparing = false;
      // Below the minimum the bytes stay in the stream; the shared part is
      // then shorter than the first chunk, which is still in the buffer.
      prefix = common >= kMinSharedPrefix ? static_cast<uint32_t>(common) : 0;
      const size_t from = prefix ? same : 0;
      emit(chunk + from, n - from);
    }
    file.expectEnd();
    if (comparing) {
      // The whole file is the start of the one before it.
      prefix = common >= kMinSharedPrefix ? static_cast<uint32_t>(common) : 0;
      if (!prefix) emit(first_.data(), static_cast<size_t>(entry.size));
    }
    std::swap(first_, previousFirst_);
    previousFirstSize_ = static_cast<size_t>(std::min<uint64_t>(entry.size, kChunk));
    return prefix;
  }

  void pad() {
    const uint8_t zero = 0;
    emit(&zero, 1);
  }

  void finish() { writer_.finish(); }
  uint64_t length() const { return writer_.plainBytes(); }

 private:
  void emit(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    if (!delta_) {
      writer_.write(bytes, count);
      return;
    }
    coded_.assign(bytes, bytes + count);
    deltaEncodeInPlace(coded_.data(), coded_.size(), deltaState_);
    writer_.write(coded_.data(), coded_.size());
  }

  StreamWriter writer_;
  bool delta_;
  uint8_t deltaState_ = 0;
  Progress& progress_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> first_;          // this file's first chunk
  std::vector<uint8_t> previousFirst_;  // the previous file's first chunk
  size_t previousFirstSize_ = 0;
  std::vector<uint8_t> previousBuffer_;
  std::vector<uint8_t> coded_;
};

void checkOutputIsNoInput(const std::string& output, const InputTree& tree) {
  struct stat info;
  if (::stat(output.c_str(), &info) != 0) return;  // does not exist yet
  if (S_ISDIR(info.st_mode)) throw PackError(output + " is a folder");
  for (const InputEntry& e : tree.entries) {
    if (!e.directory && e.device == info.st_dev && e.inode == info.st_ino) {
      throw PackError("the output " + output + " is one of the inputs (" + e.hostPath + ")");
    }
  }
}

uint32_t archiveOffset(uint64_t position, uint64_t archiveStart) {
  const uint64_t offset = position - archiveStart;
  if (offset > kMaxOffset) {
    throw PackError("the archive would exceed 4 GiB, which its 32-bit offsets cannot address");
  }
  return static_cast<uint32_t>(offset);
}

void writeTrailer(OutputFile& out, const BlockTrailer& trailer) {
  uint8_t bytes[kBlockTrailerSize];
  storeBlockTrailer(bytes, trailer);
  out.write(bytes, sizeof bytes);
}

std::string formatPercent(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%g%%", percent);
  return text;
}

// The percentage's geometry, now that the protected length is known; what
// was chosen is a -v note, and a warning when the record's limits keep it far
// from the size asked for.
RecoveryGeometry geometryForPercent(uint64_t protectedBytes, double percent, Log& log) {
  const RecoveryGeometry geometry = recoveryGeometryFor(protectedBytes, percent);
  const uint64_t bytes = recoveryRecordBytes(protectedBytes, geometry);
  const double share = protectedBytes ? 100.0 * static_cast<double>(bytes) / static_cast<double>(protectedBytes) : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%%", share);
  log.note("recovery record for about " + formatPercent(percent) + ": " + std::to_string(geometry.sectorSize) +
           "-byte sectors, " + std::to_string(geometry.areaCount) + " areas, " + std::to_string(bytes) +
           " bytes (" + text + " of " + std::to_string(protectedBytes) + " protected bytes)");
  if (share < percent / 2 || share > percent * 2) {
    log.warning("--recovery " + formatPercent(percent) + ": the record's limits allow no closer size than " +
                text + " here");
  }
  return geometry;
}

void writeRecoveryRecord(OutputFile& out, uint64_t archiveStart, const PackOptions& options, Log& log) {
  const uint64_t protectedEnd = out.position();
  archiveOffset(protectedEnd, archiveStart);
  const RecoveryGeometry geometry = options.recovery
                                        ? *options.recovery
                                        : geometryForPercent(protectedEnd - archiveStart, *options.recoveryPercent, log);
  const bool showProgress = options.progress;
  RecoveryBuilder builder(geometry.sectorSize, geometry.areaCount,
                          [&out](const uint8_t* bytes, size_t count) { out.write(bytes, count); });
  Progress progress(showProgress, protectedEnd - archiveStart, "recovery record");
  std::vector<uint8_t> buffer(kChunk);
  for (uint64_t at = archiveStart; at < protectedEnd;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), protectedEnd - at));
    const size_t got = out.readAt(at, buffer.data(), want);
    if (got != want) throw PackError("cannot read back " + out.temporaryPath());
    builder.add(buffer.data(), got);
    progress.advance(got);
    at += got;
  }
  builder.finish();
  progress.finish();
  out.write(builder.parity());
  archiveOffset(out.position() + kBlockTrailerSize, archiveStart);
  writeTrailer(out, builder.trailer());
}

}  // namespace

uint64_t recoveryRecordBytes(uint64_t protectedBytes, const RecoveryGeometry& geometry) {
  const uint64_t sectors = (protectedBytes + geometry.sectorSize - 1) / geometry.sectorSize;
  return sectors + uint64_t{geometry.sectorSize} * geometry.areaCount;
}

RecoveryGeometry recoveryGeometryFor(uint64_t protectedBytes, double percent) {
  const double target = static_cast<double>(protectedBytes) * percent / 100;
  RecoveryGeometry best{};
  bool bestFits = false;
  uint64_t bestBytes = 0;
  uint32_t bestParity = 0;
  for (uint32_t sector = kMinSectorSize; sector <= kMaxSectorSize; sector += 4) {
    for (uint32_t areas = 1; areas <= kMaxAreaCount && sector * areas <= kMaxParityBytes; ++areas) {
      const RecoveryGeometry candidate{static_cast<uint16_t>(sector), static_cast<uint16_t>(areas)};
      const uint64_t bytes = recoveryRecordBytes(protectedBytes, candidate);
      const uint32_t parity = sector * areas;
      const bool fits = static_cast<double>(bytes) <= target;
      bool better;
      if (bestParity == 0) {
        better = true;
      } else if (fits != bestFits) {
        better = fits;
      } else if (fits) {
        better = parity > bestParity || (parity == bestParity && areas > best.areaCount);
      } else {
        better = bytes < bestBytes || (bytes == bestBytes && parity > bestParity);
      }
      if (better) {
        best = candidate;
        bestFits = fits;
        bestBytes = bytes;
        bestParity = parity;
      }
    }
  }
  return best;
}

PreparedComment prepareComment(const CommentSource& source, Log& log) {
  PreparedComment comment;
  switch (source.kind) {
    case CommentKind::kText:
      comment.blockType = kBlockTextComment;
      comment.data = plainTextComment(readWholeFile(source.path, "comment"), source.path, log);
      comment.description = "text comment " + source.path;
      break;
    case CommentKind::kCells:
      comment.blockType = kBlockCellComment;
      comment.data = readWholeFile(source.path, "comment");
      if (comment.data.size() % 2 != 0) {
        log.warning("comment " + source.path +
                    " has an odd number of bytes; its last byte has no attribute and is not shown");
      }
      comment.description = "coloured comment " + source.path;
      break;
    case CommentKind::kAnsi:
      comment.blockType = kBlockCellComment;
      comment.data = ansiToCells(readWholeFile(source.path, "comment"), source.path, log);
      comment.description = "coloured comment " + source.path;
      break;
    case CommentKind::kPicture: {
      const PictureComment picture = makePictureComment(source.path, source.pictureMode);
      comment.blockType = picture.blockType;
      comment.data = picture.data;
      comment.description = "picture " + source.path + " (" + std::to_string(picture.width) + "x" +
                            std::to_string(picture.height) + ", mode " +
                            pictureModeName(source.pictureMode) + ")";
      break;
    }
  }
  return comment;
}

PackSummary packArchive(const PackOptions& options, Log& log) {
  if (options.level < 1 || options.level > 9) throw PackError("the level must be 1 to 9");
  if (options.recovery) {
    const std::string problem =
        recoveryGeometryProblem(options.recovery->sectorSize, options.recovery->areaCount);
    if (!problem.empty()) throw PackError("recovery record: " + problem);
  }
  if (options.recoveryPercent && !(*options.recoveryPercent > 0 && *options.recoveryPercent <= 100)) {
    throw PackError("recovery record: the percentage must be above 0 and at most 100");
  }
  if (options.inputs.empty()) throw PackError("nothing to pack");

  const std::vector<uint8_t> stub = options.stubPath.empty() ? defaultStub() : loadStub(options.stubPath);
  std::vector<PreparedComment> comments;
  for (const CommentSource& source : options.comments) comments.push_back(prepareComment(source, log));
  const InputTree tree = scanInputs(options.inputs, log, options.exclude);
  checkDirectoryLimits(tree);
  checkOutputIsNoInput(options.output, tree);

  PackSummary summary;
  for (const InputEntry& e : tree.entries) {
    if (e.directory) {
      ++summary.folders;
    } else {
      ++summary.files;
      summary.inputBytes += e.size;
    }
  }
  if (tree.entries.empty()) throw PackError("nothing to pack: the inputs hold no files or folders");
  if (summary.files == 0) {
    log.warning("the archive holds no files; unpacking it only makes its folders");
  }

  OutputFile out(options.output);
  out.write(stub);
  const uint64_t archiveStart = out.position();
  ArchiveHeader header{};
  std::memcpy(header.magic, kArchiveMagic, 4);
  header.version = kPrefixVersion;
  header.method = static_cast<uint8_t>((options.stored ? kMethodStored : 0) |
                                       (options.delta ? kMethodDeltaFlag : 0));
  uint8_t headerBytes[kArchiveHeaderSize];
  storeArchiveHeader(headerBytes, header);
  out.write(headerBytes, sizeof headerBytes);

  // Data stream.
  std::vector<uint32_t> prefixes(tree.entries.size(), 0);
  {
    Progress progress(options.progress, summary.inputBytes, "packing");
    DataStream data(out, options, progress);
    const InputEntry* previous = nullptr;
    uint32_t lastStreamLength = 0;
    for (size_t i = 0; i < tree.entries.size(); ++i) {
      const InputEntry& e = tree.entries[i];
      if (e.directory) continue;
      prefixes[i] = data.addFile(e, previous);
      summary.sharedBytes += prefixes[i];
      lastStreamLength = static_cast<uint32_t>(e.size - prefixes[i]);
      previous = &e;
    }
    // The program begins a file in the block that holds its first byte. An
    // empty range at the very end of the stream is in no block, so one
    // byte that belongs to no file follows it.
    if (summary.files > 0 && lastStreamLength == 0) data.pad();
    data.finish();
    progress.finish();
  }
  header.directoryOffset = archiveOffset(out.position(), archiveStart);

  // Directory stream.
  out.write(scrambledStream(directoryBytes(buildDirectoryRecords(tree, prefixes)), options.level));

  // Comments: the program shows the newest block first, so the first one
  // given is written last.
  for (auto it = comments.rbegin(); it != comments.rend(); ++it) {
    BlockTrailer trailer{};
    trailer.blockOffset = archiveOffset(out.position(), archiveStart);
    trailer.blockType = it->blockType;
    std::memcpy(trailer.magic, kTrailerMagic, 4);
    out.write(scrambledStream(it->data, options.level));
    archiveOffset(out.position() + kBlockTrailerSize, archiveStart);
    writeTrailer(out, trailer);
    log.note("added " + it->description);
  }

  // The header is complete now; the recovery record protects it too.
  storeArchiveHeader(headerBytes, header);
  out.patch(archiveStart, headerBytes, sizeof headerBytes);

  if (options.recovery || options.recoveryPercent) writeRecoveryRecord(out, archiveStart, options, log);
  summary.archiveBytes = out.position();
  out.commit();
  return summary;
}

}  // namespace sfx::pack
