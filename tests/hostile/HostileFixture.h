// Hostile archives: files made to harm or simply broken, each run whole
// through runProgram over the test double, or through the real sfx86
// binary in a scratch directory. Whatever the archive holds, the run must
// end with exit code 0 in one of its defined ways and create nothing
// outside the working directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/Format.h"
#include "platform/double/TestPlatform.h"
#include "run/RunState.h"
#include "support/ArchiveBuilder.h"

namespace sfx::hostile {

using test::Bytes;

constexpr char kOwnPath[] = "C:\\SFX.EXE";
constexpr char kDirTemp[] = "$DIR$KI$.TM~";

// A whole run of `program` over a fresh double, keys pushed in advance.
class HostileRun {
 public:
  explicit HostileRun(const Bytes& program, const std::string& keys = "");

  uint8_t exitCode() const { return exitCode_; }
  // Everything the program printed after its banner.
  const std::string& console() const { return console_; }
  // Every path the run left, but the drive and the program file.
  std::vector<std::string> created() const;
  TestPlatform& platform() { return platform_; }

 private:
  TestPlatform platform_;
  RunState state_;
  uint8_t exitCode_ = 0xFF;
  std::string console_;
};

// True when `path` names something inside the working directory: relative,
// every component a real name (not empty, ".", ".."), no drive, no '/'.
bool staysInside(const std::string& path);

// The summary of a run that reached all its `files` and wrote them.
std::string okSummary(int files);

bool endsWith(const std::string& text, const std::string& tail);
bool contains(const std::string& text, const std::string& part);
// The bytes of `text` with control characters spelt out, for messages.
std::string printable(const std::string& text);

// A block trailer as it is stored.
Bytes trailerBytes(uint32_t blockOffset, uint8_t blockType, uint16_t sectorSize = 0, uint16_t areaCount = 0,
                   uint16_t recordCheck = 0);
// Appends a comment block (compressed and scrambled) and its trailer.
void appendComment(Bytes& program, uint32_t archiveStart, uint8_t blockType, const Bytes& comment);

// A stream of literal-only blocks of at most `blockBytes` literals each;
// `lastBlockByte` gets the index of the byte in which the last block begins.
Bytes literalStream(const Bytes& bytes, size_t blockBytes, size_t* lastBlockByte);

// Files of the archive with their contents, to check what a run wrote.
struct ExpectedFile {
  std::string path;
  Bytes contents;
};

}  // namespace sfx::hostile
