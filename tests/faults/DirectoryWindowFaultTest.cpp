// The unpacked directory of a large archive is read in several windows; a
// read of it that fails or comes short, in either pass, must not end in
// "OK." with files missing. The archive of the other sweeps has too few
// records for a second window, so this one has 300.
#include <gtest/gtest.h>

#include <string>

#include "platform/double/TestPlatform.h"
#include "run/Run.h"
#include "run/RunState.h"
#include "support/ArchiveBuilder.h"

namespace sfx::faults {
namespace {

using FaultKind = TestPlatform::FaultKind;
using test::Bytes;

constexpr int kFiles = 300;

std::string nameOf(int i) { return "F" + std::to_string(i) + ".DAT"; }

const Bytes& program() {
  static const Bytes bytes = [] {
    test::ArchiveBuilder archive;
    for (int i = 0; i < kFiles; ++i) archive.addFile(nameOf(i), test::patternBytes(3 + i % 5, static_cast<uint8_t>(i)));
    return archive.build();
  }();
  return bytes;
}

struct Outcome {
  std::string console;
  int present = 0;
  std::vector<std::string> problems;
};

Outcome runWith(const TestPlatform::Fault* fault) {
  TestPlatform platform;
  platform.addDirectory("C:");
  platform.addFile("C:\\SFX.EXE", program());
  if (fault) platform.addFault(*fault);
  RunState state;
  initRunState(state, platform);
  Outcome out;
  if (runProgram(state) != 0) out.problems.push_back("exit code");
  out.console = platform.console();
  for (int i = 0; i < kFiles; ++i) {
    if (!platform.exists(nameOf(i))) continue;
    ++out.present;
    if (platform.fileData(nameOf(i)) != test::patternBytes(3 + i % 5, static_cast<uint8_t>(i))) {
      out.problems.push_back(nameOf(i) + " holds wrong bytes");
    }
  }
  if (out.console.find("\r\nOK.\r\n") != std::string::npos && out.present != kFiles) {
    out.problems.push_back("\"OK.\" with " + std::to_string(kFiles - out.present) + " file(s) missing");
  }
  if (platform.exists("$DIR$KI$.TM~") || platform.openHandles() != 0) out.problems.push_back("left open or behind");
  return out;
}

// Every read of the dir temp file: two windows in each pass and the empty
// read behind the last record.
TEST(DirectoryWindowFaults, EveryReadOfTheUnpackedDirectory) {
  const Outcome clean = runWith(nullptr);
  ASSERT_TRUE(clean.problems.empty());
  ASSERT_EQ(clean.present, kFiles);
  const std::string summary = std::to_string(kFiles) + " of " + std::to_string(kFiles) + " files.\r\n";
  ASSERT_NE(clean.console.find(summary), std::string::npos);

  for (int occurrence = 1; occurrence <= 6; ++occurrence) {
    for (FaultKind kind : {FaultKind::kFail, FaultKind::kShort}) {
      TestPlatform::Fault fault{TestPlatform::Op::kRead, occurrence, "$DIR$KI$", kind, 1};
      const Outcome out = runWith(&fault);
      for (const std::string& p : out.problems) {
        ADD_FAILURE() << "read #" << occurrence << " of the dir temp file "
                      << (kind == FaultKind::kFail ? "fails" : "comes 1 byte short") << ": " << p;
      }
    }
  }
}

}  // namespace
}  // namespace sfx::faults
