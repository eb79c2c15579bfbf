// The banner and the program's own path from the environment block.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/double/TestPlatform.h"
#include "run/StartUp.h"
#include "support/ArchiveBuilder.h"

namespace sfx::test {
namespace {

// The stored bytes must not contain the first five printed characters, so printBanner has to
// unscramble the banner rather than copy it.
TEST(StartUp, BannerIsStoredScrambledAndPrintedPlain) {
  TestPlatform platform;
  printBanner(platform);
  EXPECT_EQ(platform.console(), "sfx86 self-extractor for DOS\r\n");
  const auto* stored = kStoredBanner.bytes;
  EXPECT_EQ(std::search(stored, stored + kBannerSize, platform.console().begin(),
                        platform.console().begin() + 5),
            stored + kBannerSize)
      << "the plain text does not stand in the program's data";
}

TEST(StartUp, OwnPathFromTheEnvironmentBlock) {
  // 3 + 200 + 8 = 211 characters, well past the 128 the buffer keeps.
  const std::string longPath = "C:\\" + std::string(200, 'D') + "\\SFX.EXE";
  const struct {
    const char* name;
    Bytes block;
    std::string path;
  } cases[] = {
      {"usual", bytesOf(std::string("A=1\0PATH=C:\\\0\0\1\0C:\\X\\SFX.EXE\0", 30)), "C:\\X\\SFX.EXE"},
      {"no variables", bytesOf(std::string("\0\1\0C:\\SFX.EXE\0", 14)), "C:\\SFX.EXE"},
      {"longer than 128", [&] {
         // An environment with no variables: the empty string's zero, the count word 1 in
         // little-endian, then the path.
         Bytes b = bytesOf(std::string("\0\1\0", 3));
         Bytes p = bytesOf(longPath);
         b.insert(b.end(), p.begin(), p.end());
         b.push_back(0);
         return b;
       }(), longPath.substr(0, 128)},
      {"path without its zero at the block's end", bytesOf(std::string("\0\1\0C:\\AB", 8)), "C:\\AB"},
      {"no empty string", bytesOf("A=1"), ""},
      {"no count behind the empty string", bytesOf(std::string("A=1\0\0\1", 6)), ""},
      {"empty block", Bytes{}, ""},
  };
  // The expected paths show the cut at 128 characters, a path accepted without its final zero, and
  // an empty path when the empty string or the count is missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    platform.setEnvironmentBlock(c.block);
    char path[129];
    // The buffer is filled with 'x' first, so each case checks that findOwnPath writes its own
    // terminating zero; 129 bytes hold 128 characters plus that zero.
    std::memset(path, 'x', sizeof path);
    findOwnPath(platform, path, sizeof path);
    EXPECT_EQ(std::string(path), c.path);
  }
}

}  // namespace
}  // namespace sfx::test
