// A whole run over the test double: the program file is put at the path the
// environment block names, and runProgram runs over a fresh run state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/double/TestPlatform.h"
#include "run/Run.h"
#include "run/RunState.h"
#include "support/ArchiveBuilder.h"

namespace sfx::test {

constexpr char kOwnPath[] = "C:\\SFX.EXE";
const std::string kBanner = "sfx86 self-extractor for DOS\r\n";
const std::string kClearLine = "\r" + std::string(79, ' ') + "\r";

class RunFixture : public ::testing::Test {
 protected:
  RunFixture() { platform.addDirectory("C:"); }

  uint8_t run(const Bytes& program) {
    platform.addFile(kOwnPath, program);
    return run();
  }
  uint8_t run() {
    initRunState(state, platform);
    return runProgram(state);
  }

  // The console after the banner.
  std::string console() const {
    const std::string& all = platform.console();
    EXPECT_EQ(all.substr(0, kBanner.size()), kBanner);
    return all.substr(std::min(all.size(), kBanner.size()));
  }
  // Every path but the program's own file and its drive.
  std::vector<std::string> leftOnDisk() const {
    std::vector<std::string> left;
    for (const std::string& p : platform.paths()) {
      if (p != kOwnPath && p != "C:") left.push_back(p);
    }
    return left;
  }

  TestPlatform platform;
  RunState state;
};

}  // namespace sfx::test
