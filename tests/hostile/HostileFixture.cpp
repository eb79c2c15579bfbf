/*
 * Helpers behind the hostile tests: HostileRun loads a program into a fresh TestPlatform as the
 * drive's own executable, runs it to the end and keeps the console text with the banner cut off,
 * while the other functions build trailers, comment blocks and literal-only streams and read the
 * results. The banner is learnt once, from a separate run whose work-segment allocation fails, and
 * is shared by every later HostileRun.
 */
#include "hostile/HostileFixture.h"

#include <cstdio>

#include "engine/StreamAdapters.h"
#include "platform/Bytes.h"
#include "run/Run.h"
#include "support/StreamBuilder.h"

namespace sfx::hostile {

namespace {

// Cuts the memory message's length off the end without checking that it is there; shorter output
// gives an empty banner.
std::string bannerText() {
  // The banner is whatever comes before the memory message.
  TestPlatform platform;
  platform.addFault({TestPlatform::Op::kAllocateWorkSegment});
  RunState state;
  initRunState(state, platform);
  runProgram(state);
  const std::string all = platform.console();
  const std::string message = "Not enough memory!\a";
  return all.substr(0, all.size() >= message.size() ? all.size() - message.size() : 0);
}

}  // namespace

HostileRun::HostileRun(const Bytes& program, const std::string& keys) {
  platform_.addDirectory("C:");
  platform_.addFile(kOwnPath, program);
  platform_.pushKeys(keys);
  initRunState(state_, platform_);
  exitCode_ = runProgram(state_);
  // Static, so the extra faulted run happens only on the first HostileRun.
  static const std::string banner = bannerText();
  const std::string& all = platform_.console();
  // Output that does not start with the banner is kept whole behind a marker, so such a run fails
  // the tests' exact matches.
  console_ = all.compare(0, banner.size(), banner) == 0 ? all.substr(banner.size()) : "<no banner> " + all;
}

std::vector<std::string> HostileRun::created() const {
  std::vector<std::string> left;
  for (const std::string& p : platform_.paths()) {
    if (p != "C:" && p != kOwnPath) left.push_back(p);
  }
  return left;
}

// Splits on backslashes; an empty component catches leading, trailing and doubled backslashes,
// e.g. "A\\\\B" yields "A", "", "B" and is false.
bool staysInside(const std::string& path) {
  if (path.empty() || path.find(':') != std::string::npos || path.find('/') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('\\', start);
    const std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// For 2 files: "\r\nOK.\r\n2 of 2 files.\r\n".
std::string okSummary(int files) {
  return "\r\nOK.\r\n" + std::to_string(files) + " of " + std::to_string(files) + " files.\r\n";
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\a') out += "\\a";
    else if (c < 32 || c > 126) {
      // "\\x", two hex digits and the zero byte take 5 of the 8 bytes.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Bytes trailerBytes(uint32_t blockOffset, uint8_t blockType, uint16_t sectorSize, uint16_t areaCount,
                   uint16_t recordCheck) {
  BlockTrailer t = {};
  t.blockOffset = blockOffset;
  t.sectorSize = sectorSize;
  t.areaCount = areaCount;
  t.blockType = blockType;
  t.recordCheck = recordCheck;
  for (int i = 0; i < 4; ++i) t.magic[i] = kTrailerMagic[i];
  Bytes out(kBlockTrailerSize);
  storeBlockTrailer(out.data(), t);
  return out;
}

void appendComment(Bytes& program, uint32_t archiveStart, uint8_t blockType, const Bytes& comment) {
  Bytes block = test::compressedStream(comment);
  scrambleBytes(block.data(), static_cast<uint32_t>(block.size()), 0);
  // Taken before the block is appended, so the trailer points at the block's first byte, counted
  // from the archive's start.
  const uint32_t offset = static_cast<uint32_t>(program.size()) - archiveStart;
  program.insert(program.end(), block.begin(), block.end());
  const Bytes t = trailerBytes(offset, blockType);
  program.insert(program.end(), t.begin(), t.end());
}

Bytes literalStream(const Bytes& bytes, size_t blockBytes, size_t* lastBlockByte) {
  const std::vector<uint8_t> mainLengths = test::literalOnlyMainLengths();
  const std::vector<uint8_t> lengthLengths = test::minimalLengthLengths();
  test::StreamBuilder s;
  s.startBit(0);
  size_t at = 0;
  do {
    const size_t n = std::min(blockBytes, bytes.size() - at);
    *lastBlockByte = static_cast<size_t>(s.bitCount() / 8);
    s.mainCode(mainLengths).lengthCode(lengthLengths);
    for (size_t i = 0; i < n; ++i) s.literal(bytes[at + i]);
    at += n;
    s.endOfBlock().endBit(at == bytes.size() ? 1 : 0);
  } while (at < bytes.size());
  return s.finish();
}

}  // namespace sfx::hostile
