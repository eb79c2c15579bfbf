// Cuts archives made by sfx86-pack into the inputs of each fuzz target:
// descrambled streams for the engine, unpacked directories and data streams
// for the splitter, unpacked comments for the viewers, records for the
// recovery check, and whole archives for the walk and the run. The layout
// of each input is the one its target's header comment gives.
//
// Usage: fuzz_seed_slicer OUT_DIR ARCHIVE...
#include <stdint.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/Format.h"
#include "engine/Engine.h"
#include "engine/StreamAdapters.h"
#include "engine/WorkSegment.h"
#include "platform/Platform.h"
#include "support/StreamBuilder.h"

namespace {

using namespace sfx;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeSeed(const std::string& dir, const std::string& name, const Bytes& header, const Bytes& body) {
  std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return;
  }
  std::fwrite(header.data(), 1, header.size(), f);
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
}

Bytes descrambled(const Bytes& archive, size_t from, size_t to) {
  if (to > archive.size()) to = archive.size();
  if (from > to) from = to;
  Bytes out(archive.begin() + from, archive.begin() + to);
  scrambleBytes(out.data(), static_cast<uint32_t>(out.size()), 0);
  return out;
}

struct Source {
  const Bytes* bytes;
  size_t at;
};
int16_t readSource(void* context, uint8_t* buffer, uint16_t count) {
  Source& s = *static_cast<Source*>(context);
  size_t take = std::min<size_t>(count, s.bytes->size() - s.at);
  std::memcpy(buffer, s.bytes->data() + s.at, take);
  s.at += take;
  return static_cast<int16_t>(take);
}
uint16_t collect(void* context, uint8_t* buffer, uint16_t count) {
  Bytes& out = *static_cast<Bytes*>(context);
  out.insert(out.end(), buffer, buffer + count);
  return 0;
}

Bytes unpacked(const Bytes& stream) {
  static WorkSegment* segment = new WorkSegment;
  Source source{&stream, 0};
  Bytes out;
  unpack(*segment, ReadFn{readSource, &source}, WriteFn{collect, &out});
  return out;
}

Bytes le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Streams whose codes run to 16 bits, which the writer seldom makes and
// mutation hardly finds: they take the decoder into its second-level
// tables. Lengths 1 to 15 and two of 16 (one code per length), or lengths 1
// to 11 and 32 codes of 16 bits under one first-level entry.
void writeLongCodeSeeds(const std::string& out) {
  struct Shape {
    const char* name;
    int shortest, longest, extra16;
  };
  for (const Shape& shape : {Shape{"long-codes-ladder", 1, 15, 1}, Shape{"long-codes-wide", 1, 11, 31}}) {
    std::vector<uint8_t> main(272, 0), lengths(254, 0);
    uint32_t symbol = 0;
    for (int len = shape.shortest; len <= shape.longest; ++len) main[symbol++] = static_cast<uint8_t>(len);
    const int sixteens = shape.longest == 15 ? 1 : shape.extra16;
    for (int i = 0; i < sixteens; ++i) main[symbol++] = 16;
    main[271] = 16;
    for (int len = 1; len <= 15; ++len) lengths[len - 1] = static_cast<uint8_t>(len);
    lengths[15] = 16;
    lengths[253] = 16;
    sfx::test::StreamBuilder b;
    b.startBit().mainCode(main).lengthCode(lengths);
    for (int round = 0; round < 3; ++round) {
      for (uint32_t s = 0; s < symbol; ++s) b.literal(static_cast<uint8_t>(s));
    }
    b.endOfBlock().endBit(1);
    const Bytes stream = b.finish();
    writeSeed(out + "/engine", shape.name, {0xFF, 0x02, 0x00}, stream);
  }
}

// Pictures the writer's small seeds do not reach: a 640 x 480 256-colour
// picture whose rows cross the VESA window (tiled from a short pattern), a
// 16-colour one filling 640 x 480, and a 320 x 200 one wider than the
// screen. Inputs as ViewerHarness.h reads them.
void writePictureSeeds(const std::string& out) {
  struct Picture {
    const char* name;
    uint8_t selector;  // 0: type 4, 1: type 6, 2: type 7
    uint16_t width, height;
    uint8_t bits;
  };
  for (const Picture& p : {Picture{"vesa-640x480", 1, 640, 480, 8}, Picture{"planar-640x480", 1, 640, 480, 4},
                           Picture{"wide-1000x200", 2, 1000, 200, 8}}) {
    Bytes pattern = cat({le16(p.width), le16(p.height), {p.bits}});
    for (int i = 0; i < 59; ++i) pattern.push_back(static_cast<uint8_t>(i * 7));
    writeSeed(out + "/picture_comment", p.name, cat({{p.selector, 0x04, 0x00}, le32(329999), {0x01, ' '}}), pattern);
  }
}

// A directory 40 levels deep with a file at level 20 and one at the
// bottom: the full paths outgrow the 196-byte output path and then the
// 8,192-byte PathPool.
void writeDeepDirectorySeed(const std::string& out) {
  Bytes records;
  const auto addFile = [&records](uint32_t parent) {
    DirectoryRecord file{};
    file.parentOffset = static_cast<uint16_t>(parent);
    std::snprintf(file.name, sizeof file.name, "DEEP.TXT");
    file.attributes = kAttrArchive;
    file.length = 5;
    Bytes bytes(kDirectoryRecordSize);
    storeDirectoryRecord(bytes.data(), file);
    records.insert(records.end(), bytes.begin(), bytes.end());
  };
  uint32_t poolOffset = 0, parent = kTopLevel, pathLength = 0;
  for (int depth = 0; depth < 40; ++depth) {
    DirectoryRecord r{};
    r.parentOffset = static_cast<uint16_t>(parent);
    std::snprintf(r.name, sizeof r.name, "LEVEL%03d.DIR", depth);
    r.attributes = kAttrDirectory;
    Bytes bytes(kDirectoryRecordSize);
    storeDirectoryRecord(bytes.data(), r);
    records.insert(records.end(), bytes.begin(), bytes.end());
    pathLength += (depth ? 1 : 0) + 12;
    parent = poolOffset;
    poolOffset += pathLength + 1;
    if (depth == 19) addFile(parent);
  }
  addFile(parent);
  writeSeed(out + "/directory", "deep-paths",
            cat({{0x00}, le16(static_cast<uint16_t>(records.size())), le32(0), le32(0), {0x20}, {0x00}, records}),
            {'d', 'e', 'e', 'p', '!', 'd', 'e', 'e', 'p', '!'});
}

struct Trailer {
  size_t position;
  BlockTrailer fields;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR ARCHIVE...\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  for (const char* name : {"engine", "directory", "trailing", "text_comment", "picture_comment", "recovery", "run"}) {
    std::string dir = out + "/" + name;
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0) return 1;
  }
  writeLongCodeSeeds(out);
  writePictureSeeds(out);
  writeDeepDirectorySeed(out);
  for (int i = 2; i < argc; ++i) {
    const Bytes file = readFile(argv[i]);
    std::string base = argv[i];
    base = base.substr(base.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    if (file.size() < 6 + kArchiveHeaderSize || file[0] != 'M' || file[1] != 'Z') continue;
    const uint16_t lastPage = loadLe16(file.data() + 2), pages = loadLe16(file.data() + 4);
    const size_t start = lastPage == 0 ? pages * 512u : (pages - 1u) * 512u + lastPage;
    const Bytes archive(file.begin() + start, file.end());
    const ArchiveHeader header = parseArchiveHeader(archive.data());

    // The trailers, newest first; the directory ends at the oldest block.
    std::vector<Trailer> trailers;
    size_t end = archive.size();
    while (end >= kBlockTrailerSize && hasTrailerMagic(archive.data() + end - kBlockTrailerSize)) {
      Trailer t{end - kBlockTrailerSize, parseBlockTrailer(archive.data() + end - kBlockTrailerSize)};
      trailers.push_back(t);
      if (t.fields.blockOffset >= t.position) break;
      end = t.fields.blockOffset;
    }
    const size_t directoryEnd = trailers.empty() ? archive.size() : trailers.back().fields.blockOffset;
    const bool stored = (header.method & kMethodNumberMask) == kMethodStored;
    const bool delta = header.method & kMethodDeltaFlag;

    const Bytes directoryStream = descrambled(archive, header.directoryOffset, directoryEnd);
    const Bytes directory = unpacked(directoryStream);
    const Bytes dataStream = descrambled(archive, kArchiveHeaderSize, header.directoryOffset);
    const Bytes data = stored ? dataStream : unpacked(dataStream);

    writeSeed(out + "/engine", base + "-dir", {0xFF, 0xFF, 0x00}, directoryStream);
    if (!stored) writeSeed(out + "/engine", base + "-data", {0x05, 0x90, 0x00}, dataStream);
    // A long stream is cut to its first 4 KB and tiled back to its length:
    // the files still cross the same block boundaries.
    const bool tile = data.size() > 4096;
    writeSeed(out + "/directory", base,
              cat({{static_cast<uint8_t>((delta ? 0x02 : 0x00) | (stored ? 0x10 : 0x00) | (tile ? 0x08 : 0x00))},
                   le16(static_cast<uint16_t>(directory.size())), le32(static_cast<uint32_t>(data.size())), le32(0),
                   {0x20}, {0x01, 'Y'}, directory}),
              tile ? Bytes(data.begin(), data.begin() + 4096) : data);
    writeSeed(out + "/run", base, {0x00, 0x02, 'Y', 'Y'}, archive);
    if (trailers.empty()) continue;
    writeSeed(out + "/trailing", base, {0x00, 0x00, 0x00, 0x02, ' ', 'Y'}, archive);
    int index = 0;
    for (const Trailer& t : trailers) {
      const std::string name = base + "-" + std::to_string(index++);
      const BlockTrailer& f = t.fields;
      if (f.blockType == kBlockRecoveryRecord) {
        const Bytes recordHeader = cat({{0x00}, le16(f.sectorSize), le16(f.areaCount), le16(f.recordCheck),
                                        le32(f.blockOffset), le16(0), {0x02, 'C', 'Y'}});
        writeSeed(out + "/recovery", name, recordHeader, archive);
        // The same archive with one damaged byte in its second sector (or
        // its last byte): the repair path from the first input on.
        if (f.blockOffset > 0) {
          Bytes damaged = archive;
          damaged[std::min<size_t>(size_t{f.sectorSize} + 3, f.blockOffset - 1)] ^= 0x55;
          writeSeed(out + "/recovery", name + "-damaged", recordHeader, damaged);
          writeSeed(out + "/trailing", name + "-damaged", {0x00, 0x00, 0x00, 0x02, 'C', 'Y'}, damaged);
          writeSeed(out + "/run", name + "-damaged", {0x00, 0x02, 'Y', 'Y'}, damaged);
        }
        continue;
      }
      const Bytes stream = descrambled(archive, f.blockOffset, t.position);
      writeSeed(out + "/engine", name, {0x00, 0x30, 0x00}, stream);
      const Bytes comment = unpacked(stream);
      const Bytes viewerHeader = cat({{0x00, 0x00, 0x00}, le32(0), {0x01, ' '}});
      if (f.blockType == kBlockTextComment || f.blockType == kBlockCellComment) {
        Bytes h = viewerHeader;
        h[0] = f.blockType == kBlockTextComment ? 0 : 1;
        writeSeed(out + "/text_comment", name, h, comment);
      } else {
        Bytes h = viewerHeader;
        h[0] = f.blockType == kBlockRawPicture ? 0 : f.blockType == kBlockPicture640 ? 1 : 2;
        writeSeed(out + "/picture_comment", name, h, comment);
      }
    }
  }
  return 0;
}
