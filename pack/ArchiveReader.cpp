// Listing and testing archives.
//
// The container is read as the program reads it, with the program's record
// definitions, key and decoder; where the program would go wrong, a problem
// is recorded in words instead. Callbacks handed to `unpack` never throw:
// the decoder is core code built without exceptions.
//
// The format has no checksum over file contents, so a test can tell that
// each stream decodes, that the directory is consistent and long enough for
// the data, and -- with a recovery record -- that every protected sector
// still matches its check byte.
#include "pack/ArchiveReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/Engine.h"
#include "engine/StreamAdapters.h"
#include "extract/FileCreation.h"
#include "pack/Progress.h"
#include "pack/RecoveryRecord.h"
#include "platform/Platform.h"
#include "recovery/Checksums.h"

namespace sfx::pack {
namespace {

// Reads a self-extracting archive through positioned reads and reports problems in words rather
// than failing. readArchiveContents finds the archive behind the MZ load image, walks the block
// trailers backwards from the file's end, and then decodes the directory, but only if the walk
// found no problem. listArchive prints from that result. runTest opens the file again to decode
// the data stream and each comment, and to check each recovery record sector by sector. Every
// decode goes through decodeInto, which gives the stream its own WorkSegment and a StreamSource
// that starts the key at phase 0.
constexpr uint64_t kMaxDirectoryBytes = 64ull << 20;
constexpr uint64_t kMaxCommentBytes = 16ull << 20;

// Owns one read-only descriptor to a regular file. A directory, a device or a failed fstat is
// closed at once, so isOpen is false and size stays 0. Copying is deleted so the destructor closes
// the descriptor exactly once.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat info;
    if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<uint64_t>(info.st_size);
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~ArchiveFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  uint64_t size() const { return size_; }
  // Reads up to `count` bytes at `offset`; the number read (0 on failure).
  size_t readAt(uint64_t offset, uint8_t* bytes, size_t count) const {
    size_t done = 0;
    while (done < count) {
      // pread leaves the descriptor's offset alone, which is why readAt can be const and callers
      // may read at any offsets in any order. EINTR is retried. End of file or any other error
      // ends the loop, so a short count means the file ended or a read failed.
      const ssize_t n = pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// ReadFn over the archive file from a stream's first byte to the file's
// end, descrambling from key phase 0 -- as the program's reader does.
struct StreamSource {
  const ArchiveFile* file;
  // Absolute file offset of the next byte to hand to the decoder.
  uint64_t position;
  // Bytes handed out since the stream's first byte; only its low two bits reach scrambleBytes.
  uint64_t phase = 0;
  Progress* progress = nullptr;
};

int16_t readSource(void* context, uint8_t* buffer, uint16_t count) {
  StreamSource& s = *static_cast<StreamSource*>(context);
  // At or past the file's end this returns 0, which the decoder takes as the end of its input.
  if (s.position >= s.file->size()) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(count, s.file->size() - s.position));
  const size_t got = s.file->readAt(s.position, buffer, want);
  // Continuing the phase keeps the key aligned across reads: after 5 bytes the phase is 5, so the
  // next read starts at key phase 1.
  scrambleBytes(buffer, static_cast<uint32_t>(got), static_cast<uint32_t>(s.phase & 3));
  s.position += got;
  // Advancing by the bytes actually read keeps the key aligned even when readAt comes back short.
  s.phase += got;
  if (s.progress) s.progress->advance(got);
  return static_cast<int16_t>(got);
}

// WriteFn collecting up to a cap; past it, the stream is stopped.
struct Collector {
  std::vector<uint8_t> bytes;
  uint64_t cap;
  bool overflow = false;
};

uint16_t collect(void* context, uint8_t* buffer, uint16_t count) {
  Collector& c = *static_cast<Collector*>(context);
  // The check comes before inserting, so bytes never grows past cap and nothing of the overflowing
  // call is kept. Returning 1 asks unpack to stop, and a stop in mid-stream can still end with
  // kUnpackOk, so callers must test overflow before the result.
  if (c.bytes.size() + count > c.cap) {
    c.overflow = true;
    return 1;
  }
  c.bytes.insert(c.bytes.end(), buffer, buffer + count);
  return 0;
}

// WriteFn that only counts.
uint16_t countBytes(void* context, uint8_t*, uint16_t count) {
  *static_cast<uint64_t*>(context) += count;
  // Never asks for a stop, so the whole stream is decoded and only its length is kept.
  return 0;
}

// Any result other than the two named ones is shown by its number.
std::string unpackProblem(uint16_t result) {
  if (result == kUnpackBadTable) return "an invalid code table";
  if (result == kUnpackTruncated) return "it is cut short";
  return "decoder result " + std::to_string(result);
}

// Decodes the stream at `position`; returns the decoder's result.
uint16_t decodeInto(const ArchiveFile& file, uint64_t position, WriteFn write, Progress* progress = nullptr) {
  // A separate WorkSegment for each stream, so no decoder state from an earlier stream carries
  // over. It is freed when the call returns.
  auto segment = std::make_unique<WorkSegment>();
  StreamSource source{&file, position, 0, progress};
  return unpack(*segment, ReadFn{readSource, &source}, write);
}

// An unknown type is named by its number rather than rejected; testComments reports it separately.
std::string blockName(uint8_t type) {
  switch (type) {
    case kBlockTextComment: return "text comment";
    case kBlockCellComment: return "coloured text comment";
    case kBlockRawPicture: return "picture (320x200, 256 colours, no header)";
    case kBlockRecoveryRecord: return "recovery record";
    case kBlockPicture640: return "picture (640x480)";
    case kBlockPicture320: return "picture (320x200)";
  }
  return "unknown block type " + std::to_string(type);
}

// Each failure pushes a problem and returns early. headerRead is only set once the MZ header, the
// archive magic and the method byte have all passed.
void readHeaderAndBlocks(const ArchiveFile& file, ArchiveContents& a) {
  uint8_t mz[kMzFieldsSize];
  if (file.readAt(0, mz, sizeof mz) != sizeof mz || mz[0] != 'M' || mz[1] != 'Z') {
    a.problems.push_back("no MZ program header");
    return;
  }
  const uint32_t lastPage = loadLe16(mz + 2), pages = loadLe16(mz + 4);
  // pages counts 512-byte units and lastPage the bytes used in the last one, with 0 meaning it is
  // full. For the fuzzers' stub, lastPage 64 and pages 1 give (1 - 1) * page + 64 = 64.
  a.archiveStart = lastPage == 0 ? pages * kMzPageSize : (pages - 1) * kMzPageSize + lastPage;
  uint8_t h[kArchiveHeaderSize];
  if (a.archiveStart > file.size() || file.readAt(a.archiveStart, h, sizeof h) != sizeof h) {
    a.problems.push_back("nothing behind the program's load image: no archive");
    return;
  }
  a.header = parseArchiveHeader(h);
  if (!sameBytes(a.header.magic, kArchiveMagic, 4)) {
    a.problems.push_back("no archive header behind the program's load image");
    return;
  }
  // The delta flag is masked off first, so only the method number is compared against
  // kMethodStored.
  if ((a.header.method & ~kMethodDeltaFlag) > kMethodStored) {
    a.problems.push_back("unknown method byte " + std::to_string(a.header.method));
    return;
  }
  a.headerRead = true;
  // The trailer chain, from the end backwards; a trailer is visited once.
  uint64_t trailerAt = file.size() >= kBlockTrailerSize ? file.size() - kBlockTrailerSize : 0;
  const uint64_t dataStart = uint64_t{a.archiveStart} + kArchiveHeaderSize;
  // Stops once a trailer would overlap the archive header, and never starts on a file shorter than
  // one trailer.
  while (file.size() >= kBlockTrailerSize && trailerAt >= dataStart) {
    uint8_t t[kBlockTrailerSize];
    // A slot without trailer magic ends the chain without a problem: everything in front of it
    // belongs to the main archive.
    if (file.readAt(trailerAt, t, sizeof t) != sizeof t || !hasTrailerMagic(t)) break;
    ArchiveBlock block;
    block.trailer = parseBlockTrailer(t);
    block.start = uint64_t{a.archiveStart} + block.trailer.blockOffset;
    // blockOffset counts from the archive's start. A block must begin at or after the data and no
    // later than its own trailer.
    if (block.start > trailerAt || block.start < dataStart) {
      a.problems.push_back("a block trailer points outside the archive");
      break;
    }
    // The block's length covers the bytes up to its trailer, not the trailer itself.
    block.length = trailerAt - block.start;
    a.blocks.push_back(block);
    // Without room for another trailer in front of the block the walk stops, which also keeps
    // block.start - kBlockTrailerSize from wrapping. Each step moves trailerAt strictly lower, so
    // the loop ends.
    if (block.start < dataStart + kBlockTrailerSize) break;
    trailerAt = block.start - kBlockTrailerSize;
  }
  const uint64_t directoryAt = uint64_t{a.archiveStart} + a.header.directoryOffset;
  // Blocks are pushed from the end backwards, so back() is the lowest block, and the directory
  // must begin in front of it.
  const uint64_t mainEnd = a.blocks.empty() ? file.size() : a.blocks.back().start;
  // This problem leaves headerRead set, so the listing still prints. readArchiveContents, however,
  // then skips readDirectory.
  if (a.header.directoryOffset < kArchiveHeaderSize || directoryAt >= mainEnd) {
    a.problems.push_back("the header's directory offset lies outside the archive");
  }
}

void readDirectory(const ArchiveFile& file, ArchiveContents& a) {
  const uint64_t directoryAt = uint64_t{a.archiveStart} + a.header.directoryOffset;
  Collector directory{{}, kMaxDirectoryBytes};
  const uint16_t result = decodeInto(file, directoryAt, WriteFn{collect, &directory});
  // Overflow is tested before the result because a stop asked by collect can still end with
  // kUnpackOk.
  if (directory.overflow) {
    a.problems.push_back("the directory unpacks to more than 64 MiB");
    return;
  }
  if (result != kUnpackOk) {
    a.problems.push_back("the directory stream does not unpack: " + unpackProblem(result));
    return;
  }
  const std::vector<uint8_t>& d = directory.bytes;
  // A partial last record is reported but not fatal: count rounds down, so its bytes are ignored
  // and directoryRead is still set.
  if (d.size() % kDirectoryRecordSize != 0) {
    a.problems.push_back("the directory ends inside a record");
  }
  a.directoryRead = true;

  const bool prefixes = a.header.version >= kPrefixVersion;
  const size_t count = d.size() / kDirectoryRecordSize;
  std::vector<char> pool;
  std::vector<uint32_t> entryStarts;  // PathPool offsets that begin an entry
  uint64_t stream = 0;
  uint64_t files = 0;
  // Leading bytes of the prefix store that hold the last file's first bytes.
  uint64_t storeValid = 0;
  bool firstFile = true;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* raw = d.data() + i * kDirectoryRecordSize;
    ArchiveEntry e;
    e.record = parseDirectoryRecord(raw);
    e.directory = (e.record.attributes & kAttrDirectory) != 0;
    e.prefix = prefixes ? e.record.prefixLength : 0;
    // The following record's first four bytes, read raw; 0 for the last record or when the version
    // has no prefixes.
    const uint32_t next =
        prefixes && i + 1 < count ? loadLe32(raw + kDirectoryRecordSize) : 0;
    // The name field need not hold a terminator; the length is bounded by the field size.
    const std::string name(e.record.name, boundedLength(e.record.name, kNameFieldSize));
    std::string parent;
    bool parentKnown = e.record.parentOffset == kTopLevel;
    if (!parentKnown) {
      // entryStarts only grows with pool.size(), so it stays sorted for binary_search. A parent
      // must be an offset where an earlier folder's path begins, and the text there ends with the
      // 0 pushed after it.
      parentKnown = std::binary_search(entryStarts.begin(), entryStarts.end(), e.record.parentOffset);
      if (parentKnown) parent = pool.data() + e.record.parentOffset;
    }
    e.path = parent.empty() ? name : parent + "\\" + name;
    if (!parentKnown) {
      a.problems.push_back("record " + std::to_string(i + 1) + " (" + name +
                           ") names a folder that was not listed before it");
    } else if (name.empty() || !isSafeArchivePath(e.path.c_str())) {
      a.problems.push_back("record " + std::to_string(i + 1) + " has an unusable name: \"" +
                           e.path + "\"");
    }
    // Offset of this entry's bytes within the concatenated data stream.
    e.streamStart = stream;
    if (e.directory) {
      // Only folders go into the pool, mirroring the program's PathPool. An overflow is reported,
      // but the walk goes on so that later records are still checked.
      entryStarts.push_back(static_cast<uint32_t>(pool.size()));
      pool.insert(pool.end(), e.path.begin(), e.path.end());
      pool.push_back(0);
      if (pool.size() > kPathPoolSize) {
        a.problems.push_back("the folder paths overflow the program's " +
                             std::to_string(kPathPoolSize) + "-byte path table at " + e.path);
      }
      e.streamLength = e.record.length;
    } else {
      ++files;
      if (e.path.size() >= kOutputPathSize) {
        a.problems.push_back("path too long to extract: " + e.path);
      }
      if (e.prefix > e.record.length) {
        a.problems.push_back(e.path + ": shared prefix longer than the file");
        // A zero length keeps record.length - prefix from wrapping.
        e.streamLength = 0;
      } else {
        e.streamLength = e.record.length - e.prefix;
      }
      if (e.prefix > storeValid) {
        a.problems.push_back(e.path + (firstFile ? ": the first file claims a shared prefix"
                                                 : ": claims more shared bytes than the file before it left"));
      }
      // The store then holds this file's first bytes: the copied prefix,
      // and behind it what the file saves for the record after it.
      const uint64_t copied = std::min<uint64_t>(e.prefix, storeValid);
      // Example: a first file with prefix 0, next 10 and length 100 leaves 10 valid bytes. A
      // second file with prefix 10 copies all 10, and its next of 4 is not above 10, so 10 stay
      // valid. A file claiming 20 of those 10 copies only 10, and 10 stay valid.
      if (copied < e.prefix) {
        storeValid = copied;
      } else {
        storeValid = next > e.prefix ? std::min<uint64_t>(next, e.record.length) : e.prefix;
      }
      firstFile = false;
    }
    stream += e.streamLength;
    a.entries.push_back(std::move(e));
  }
  a.dataLength = stream;
  // These bounds match the program's 16-bit file count and 32-bit stream position.
  if (files > 65535) a.problems.push_back("more than 65,535 files");
  if (stream > 0xFFFFFFFFull) a.problems.push_back("the data stream exceeds 4 GiB");
}

std::string dosDate(uint16_t date) {
  char text[16];
  // The bits hold, from the top, the year since 1980, the month and the day.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
  return text;
}

std::string dosTime(uint16_t time) {
  char text[16];
  // Seconds are stored halved, so the last field only ever shows even values.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

// The letters follow the fixed order R, H, S, D, A, with '-' for each attribute that is not set.
std::string attributeLetters(uint8_t a) {
  std::string s;
  s += (a & kAttrReadOnly) ? 'R' : '-';
  s += (a & kAttrHidden) ? 'H' : '-';
  s += (a & kAttrSystem) ? 'S' : '-';
  s += (a & kAttrDirectory) ? 'D' : '-';
  s += (a & kAttrArchive) ? 'A' : '-';
  return s;
}

std::string methodText(uint8_t method) {
  std::string text = (method & kMethodNumberMask) == kMethodStored ? "stored" : "compressed";
  if (method & kMethodDeltaFlag) text += ", delta filter";
  return text;
}

// --- The test's parts. ---

void testDataStream(const ArchiveFile& file, const ArchiveContents& a, bool showProgress,
                    std::vector<std::string>& problems) {
  const uint64_t dataStart = uint64_t{a.archiveStart} + kArchiveHeaderSize;
  // Stored data is not decoded: the bytes between the header and the directory must simply cover
  // what the files need.
  if ((a.header.method & kMethodNumberMask) == kMethodStored) {
    const uint64_t held = a.header.directoryOffset >= kArchiveHeaderSize
                              ? a.header.directoryOffset - kArchiveHeaderSize
                              : 0;
    if (held < a.dataLength) {
      problems.push_back("the stored data holds " + std::to_string(held) + " bytes; the files need " +
                         std::to_string(a.dataLength));
    }
    return;
  }
  uint64_t produced = 0;
  // Progress is measured against directoryOffset, the span the packed data occupies in front of
  // the directory.
  Progress progress(showProgress, a.header.directoryOffset, "testing");
  const uint16_t result = decodeInto(file, dataStart, WriteFn{countBytes, &produced}, &progress);
  progress.finish();
  // A stream that unpacks to more than the files need is not reported.
  if (result != kUnpackOk) {
    problems.push_back("the data stream does not unpack: " + unpackProblem(result) + " after " +
                       std::to_string(produced) + " bytes");
  } else if (produced < a.dataLength) {
    problems.push_back("the data stream unpacks to " + std::to_string(produced) +
                       " bytes; the files need " + std::to_string(a.dataLength));
  }
}

// What the program would draw needs this many bytes of picture data.
std::string pictureProblem(uint8_t type, const std::vector<uint8_t>& data) {
  // Returns the empty string when the data is long enough for what the program draws. A raw
  // picture has no header and is taken as 320 x 200 at 8 bits.
  uint32_t width = 320, height = 200, bits = 8;
  size_t at = 0;
  if (type != kBlockRawPicture) {
    if (data.size() < 5) return "its header is cut short";
    width = loadLe16(data.data());
    height = loadLe16(data.data() + 2);
    bits = data[4];
    at = 5;
    if (bits > 8) return "it has " + std::to_string(bits) + " bits per pixel";
  }
  if (width < 8 || width > 1024) return "its width " + std::to_string(width) + " cannot be shown";
  // Depths other than 8 and 1 are counted as two pixels per byte: a 640-wide 4-bit picture needs
  // 320 bytes per row.
  const uint32_t rowBytes = bits == 8 ? width : bits == 1 ? width / 8 : width / 2;
  // Rows past the screen's height are never drawn, so they are not required.
  const uint32_t rows = std::min<uint32_t>(height, type == kBlockPicture640 ? 480 : 200);
  // The palette has 2^bits entries of 3 bytes. A raw picture needs 0 + 256 * 3 + 200 * 320 =
  // 64,768 bytes.
  const uint64_t needed = at + (uint64_t{1} << bits) * 3 + uint64_t{rows} * rowBytes;
  if (data.size() < needed) {
    return "its data ends early (" + std::to_string(data.size()) + " of " + std::to_string(needed) +
           " bytes)";
  }
  return "";
}

void testComments(const ArchiveFile& file, const ArchiveContents& a, std::vector<std::string>& problems) {
  // Comments are numbered in trailer-chain order, skipping recovery records, the same numbering
  // listArchive uses for "first" and "next".
  int number = 0;
  for (const ArchiveBlock& block : a.blocks) {
    if (block.trailer.blockType == kBlockRecoveryRecord) continue;
    ++number;
    const std::string name = "comment " + std::to_string(number) + " (" + blockName(block.trailer.blockType) + ")";
    Collector data{{}, kMaxCommentBytes};
    const uint16_t result = decodeInto(file, block.start, WriteFn{collect, &data});
    if (data.overflow) {
      problems.push_back(name + " unpacks to more than 16 MiB");
      continue;
    }
    if (result != kUnpackOk) {
      problems.push_back(name + " does not unpack: " + unpackProblem(result));
      continue;
    }
    const uint8_t type = block.trailer.blockType;
    if (type == kBlockRawPicture || type == kBlockPicture320 || type == kBlockPicture640) {
      const std::string problem = pictureProblem(type, data.bytes);
      if (!problem.empty()) problems.push_back(name + ": " + problem);
    } else if (type != kBlockTextComment && type != kBlockCellComment) {
      problems.push_back(name + ": the program does not know this type");
    }
  }
}

// The record holds one check byte per sector, then areaCount * sectorSize parity bytes. Its
// blockOffset doubles as the protected length, so it covers everything from the archive's start up
// to itself.
void testRecoveryRecord(const ArchiveFile& file, const ArchiveContents& a, const ArchiveBlock& block,
                        bool showProgress, std::vector<std::string>& problems,
                        std::vector<std::string>& findings) {
  const uint32_t s = block.trailer.sectorSize, areas = block.trailer.areaCount;
  const std::string geometry = recoveryGeometryProblem(s, areas);
  if (!geometry.empty()) {
    problems.push_back("recovery record: " + geometry);
    return;
  }
  const uint64_t length = block.trailer.blockOffset;  // the protected bytes
  // Rounds up: 1,000 protected bytes in 512-byte sectors make 2 sectors, the last holding 488
  // bytes.
  const uint64_t sectors = (length + s - 1) / s;
  const uint64_t parityBytes = uint64_t{s} * areas;
  if (block.length != sectors + parityBytes) {
    problems.push_back("recovery record: its size does not match its sector size and areas");
    return;
  }
  std::vector<uint8_t> parity(parityBytes);
  if (file.readAt(block.start + sectors, parity.data(), parity.size()) != parity.size()) {
    problems.push_back("recovery record: cannot read its parity block");
    return;
  }
  uint32_t paritySum = 0;
  // Only whole 4-byte words enter the fold; a trailing remainder of the parity block is ignored.
  for (size_t i = 0; i + 4 <= parity.size(); i += 4) paritySum = foldParityWord(paritySum, loadLe32(&parity[i]));

  std::vector<uint8_t> computed(parityBytes, 0);
  std::vector<uint8_t> sector(s), checks;
  std::vector<uint32_t> damagedPerArea(areas, 0);
  uint16_t checkSum = 0;
  uint64_t damaged = 0;
  Progress progress(showProgress, length, "checking");
  for (uint64_t i = 0; i < sectors; ++i) {
    // Check bytes are read in batches of 4,096, so memory stays bounded however many sectors there
    // are.
    if (i % 4096 == 0) {
      checks.resize(static_cast<size_t>(std::min<uint64_t>(4096, sectors - i)));
      if (file.readAt(block.start + i, checks.data(), checks.size()) != checks.size()) {
        problems.push_back("recovery record: cannot read its check bytes");
        return;
      }
    }
    const uint64_t at = i * s;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(s, length - at));
    // Zeroing first pads a short last sector with zeros for both the parity XOR and its check
    // byte.
    std::fill(sector.begin(), sector.end(), 0);
    if (file.readAt(a.archiveStart + at, sector.data(), want) != want) {
      problems.push_back("recovery record: the protected area is cut short");
      return;
    }
    progress.advance(want);
    const uint8_t stored = checks[i % 4096];
    checkSum = foldCheckByte(checkSum, stored);
    // Sector i belongs to area i % areas, and an area's parity is the XOR of all its sectors.
    const uint32_t area = static_cast<uint32_t>(i % areas);
    uint8_t* slot = &computed[size_t{area} * s];
    for (size_t k = 0; k < s; ++k) slot[k] ^= sector[k];
    if (sectorCheckByte(sector.data(), static_cast<uint16_t>(s)) != stored) {
      ++damaged;
      ++damagedPerArea[area];
      problems.push_back("damaged sector " + std::to_string(i) + " (bytes " + std::to_string(at) +
                         " to " + std::to_string(at + want - 1) + " of the archive, area " +
                         std::to_string(area) + ")");
    }
  }
  progress.finish();
  // The record is intact when the check-byte fold XOR the low 16 bits of the parity fold equals
  // the trailer's recordCheck.
  const bool recordIntact = static_cast<uint16_t>(checkSum ^ (paritySum & 0xFFFF)) == block.trailer.recordCheck;
  if (!recordIntact) problems.push_back("the recovery record itself is damaged (its integrity value does not match)");
  for (uint32_t area = 0; area < areas; ++area) {
    const bool same = std::equal(computed.begin() + size_t{area} * s, computed.begin() + size_t{area + 1} * s,
                                 parity.begin() + size_t{area} * s);
    // A parity mismatch is only reported for areas with no damaged sector, since a damaged sector
    // already accounts for it.
    if (!same && damagedPerArea[area] == 0) {
      problems.push_back("recovery record: the parity of area " + std::to_string(area) +
                         " does not match its sectors");
    }
  }
  if (damaged > 0) {
    uint32_t lost = 0;
    // One damaged sector per area can be rebuilt from that area's parity; two or more in one area
    // cannot.
    for (uint32_t n : damagedPerArea) lost += n > 1 ? 1 : 0;
    findings.push_back(lost == 0 && recordIntact
                           ? "the damaged sectors can be rebuilt: run the program and answer Y at \"Overwrite?\""
                           : "some damaged sectors cannot be rebuilt (two or more in one area)");
  }
  findings.push_back("recovery record: " + std::to_string(sectors) + " sectors of " + std::to_string(s) +
                     " bytes in " + std::to_string(areas) + " areas checked");
}

}  // namespace

ArchiveContents readArchiveContents(const std::string& path) {
  ArchiveContents a;
  ArchiveFile file(path);
  if (!file.isOpen()) {
    // When errno is 0 here, EINVAL is shown instead so that the message still names a reason.
    a.problems.push_back("cannot read " + path + ": " + std::strerror(errno ? errno : EINVAL));
    return a;
  }
  a.fileSize = file.size();
  readHeaderAndBlocks(file, a);
  // Any problem from the header or the trailer walk means the directory is not decoded, and
  // directoryRead stays false.
  if (a.problems.empty()) readDirectory(file, a);
  return a;
}

int listArchive(const std::string& path, FILE* out, FILE* err, const char* program) {
  const ArchiveContents a = readArchiveContents(path);
  // Without a readable header only the problems are printed, to err, and the result is 1.
  if (!a.headerRead) {
    for (const std::string& p : a.problems) std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), p.c_str());
    return 1;
  }
  std::fprintf(out, "%s: archive at %u, version %02Xh, %s\n", path.c_str(), a.archiveStart,
               a.header.version, methodText(a.header.method).c_str());
  int comment = 0;
  for (const ArchiveBlock& b : a.blocks) {
    if (b.trailer.blockType == kBlockRecoveryRecord) {
      std::fprintf(out, "recovery record: %u-byte sectors, %u areas, protects %u bytes\n",
                   b.trailer.sectorSize, b.trailer.areaCount, b.trailer.blockOffset);
    } else {
      ++comment;
      std::fprintf(out, "comment %d (shown %s): %s, %llu bytes packed\n", comment,
                   comment == 1 ? "first" : "next", blockName(b.trailer.blockType).c_str(),
                   static_cast<unsigned long long>(b.length));
    }
  }
  uint64_t files = 0, folders = 0, bytes = 0;
  std::fprintf(out, "%12s  %-10s %-8s  %-5s  %s\n", "Size", "Date", "Time", "Attr", "Path");
  for (const ArchiveEntry& e : a.entries) {
    const std::string size = e.directory ? "<DIR>" : std::to_string(e.record.length);
    std::fprintf(out, "%12s  %s %s  %s  %s%s\n", size.c_str(), dosDate(e.record.fileDate).c_str(),
                 dosTime(e.record.fileTime).c_str(), attributeLetters(e.record.attributes).c_str(),
                 e.path.c_str(), e.prefix && !e.directory ? (" (first " + std::to_string(e.prefix) + " bytes shared)").c_str() : "");
    if (e.directory) {
      ++folders;
    } else {
      ++files;
      bytes += e.record.length;
    }
  }
  std::fprintf(out, "%llu files, %llu folders, %llu bytes\n", static_cast<unsigned long long>(files),
               static_cast<unsigned long long>(folders), static_cast<unsigned long long>(bytes));
  for (const std::string& p : a.problems) std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), p.c_str());
  // Problems follow the listing on err; the result is 0 only if the directory was decoded,
  // whatever else was found.
  return a.directoryRead ? 0 : 1;
}

// Problems from reading come first. Decoding checks run only once the directory has been read, on
// a freshly opened file.
static std::vector<std::string> runTest(const std::string& path, bool progress,
                                        std::vector<std::string>& findings) {
  ArchiveContents a = readArchiveContents(path);
  std::vector<std::string> problems = a.problems;
  if (!a.directoryRead) return problems;
  ArchiveFile file(path);
  if (!file.isOpen()) {
    problems.push_back("cannot read " + path);
    return problems;
  }
  testDataStream(file, a, progress, problems);
  testComments(file, a, problems);
  for (const ArchiveBlock& b : a.blocks) {
    if (b.trailer.blockType == kBlockRecoveryRecord) testRecoveryRecord(file, a, b, progress, problems, findings);
  }
  uint64_t files = 0;
  for (const ArchiveEntry& e : a.entries) files += e.directory ? 0 : 1;
  // A finding rather than a problem, so it does not make the archive count as damaged.
  if (files == 0) findings.push_back("the archive holds no files, only folders");
  return problems;
}

std::vector<std::string> testArchiveProblems(const std::string& path, bool progress) {
  std::vector<std::string> findings;
  // Findings are dropped; only the problems are returned.
  return runTest(path, progress, findings);
}

int testArchive(const std::string& path, FILE* out, FILE* err, bool progress, const char* program) {
  std::vector<std::string> findings;
  const std::vector<std::string> problems = runTest(path, progress, findings);
  for (const std::string& p : problems) std::fprintf(err, "%s: %s: %s\n", program, path.c_str(), p.c_str());
  for (const std::string& f : findings) std::fprintf(out, "%s: %s\n", path.c_str(), f.c_str());
  // The verdict comes last on out, and any problem gives DAMAGED and a result of 1.
  std::fprintf(out, "%s: %s\n", path.c_str(), problems.empty() ? "OK" : "DAMAGED");
  return problems.empty() ? 0 : 1;
}

}  // namespace sfx::pack
