// Picture comments that claim the largest sizes their header can hold: a
// height of 65,535 rows and the widest row buffer of 1,024 bytes. Such a
// picture is drawn exactly as one of the screen's own height: the rows
// beyond the screen are never read, and the run goes on.
#include <gtest/gtest.h>

#include "hostile/HostileFixture.h"
#include "platform/Bytes.h"

namespace sfx::hostile {
namespace {

using test::ArchiveBuilder;
using test::bytesOf;

Bytes picture(uint16_t width, uint16_t height, uint8_t bitsPerPixel, size_t rows, size_t rowBytes) {
  Bytes p(5);
  storeLe16(p.data(), width);
  storeLe16(p.data() + 2, height);
  p[4] = bitsPerPixel;
  for (size_t i = 0; i < (size_t{1} << bitsPerPixel) * 3; ++i) p.push_back(static_cast<uint8_t>(i % 64));
  for (size_t r = 0; r < rows; ++r) {
    for (size_t x = 0; x < rowBytes; ++x) p.push_back(static_cast<uint8_t>((x + r) & 0xFF));
  }
  return p;
}

struct Shown {
  std::vector<std::string> video;
  int reads = 0;
  std::string console;
};

Shown show(uint8_t blockType, const Bytes& comment) {
  ArchiveBuilder archive;
  archive.addFile("F.TXT", bytesOf("after the picture\r\n"));
  Bytes program = archive.build();
  appendComment(program, archive.loadImageSize(), blockType, comment);
  HostileRun run(program, "x");
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_TRUE(endsWith(run.console(), okSummary(1))) << printable(run.console());
  EXPECT_EQ(run.platform().keysPastScript(), 0) << "one key, after the picture";
  EXPECT_EQ(run.platform().fileData("F.TXT"), bytesOf("after the picture\r\n"));
  return Shown{run.platform().videoLog(), run.platform().calls(TestPlatform::Op::kRead), run.console()};
}

TEST(HostilePictures, HeightOf65535AndWidthOf1024) {
  struct Case {
    const char* what;
    uint8_t blockType;
    uint8_t bitsPerPixel;
    uint16_t screenRows;
    size_t rowBytes;
    const char* mode;
  };
  const Case cases[] = {
      {"VESA 640 x 480, 256 colours", 6, 8, 480, 1024, "vesa mode 101"},
      {"640 x 480, 16 colours", 6, 4, 480, 512, "mode 12"},
      {"640 x 480, 2 colours", 6, 1, 480, 128, "mode 12"},
      {"320 x 200, 256 colours", 7, 8, 200, 1024, "mode 13"},
      {"320 x 200, 16 colours", 7, 4, 200, 512, "mode D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Twenty rows more than the screen holds.
    const Shown tall = show(c.blockType, picture(1024, 65535, c.bitsPerPixel, c.screenRows + 20u, c.rowBytes));
    const Shown fitting = show(c.blockType, picture(1024, c.screenRows, c.bitsPerPixel, c.screenRows + 20u, c.rowBytes));
    EXPECT_EQ(tall.video, fitting.video);
    EXPECT_EQ(tall.reads, fitting.reads);
    EXPECT_EQ(tall.console, fitting.console);
    ASSERT_FALSE(tall.video.empty());
    EXPECT_EQ(tall.video.front(), c.mode);
    EXPECT_EQ(tall.video.back(), "mode 3");
  }
}

// The 480 rows of 640 bytes in VESA mode run through windows 0 to 4; the
// tall picture selects each of them as a fitting one does, A and B alike.
TEST(HostilePictures, TallVesaPictureSelectsEveryWindowOnce) {
  const Shown tall = show(6, picture(1024, 65535, 8, 500, 1024));
  std::vector<std::string> windows;
  for (const std::string& line : tall.video) {
    if (line.rfind("window", 0) == 0) windows.push_back(line);
  }
  // Rows crossing a boundary select the next window while drawing and
  // again at the next row's start.
  const std::vector<std::string> expected = {"window 0 1", "window 1 1", "window 0 1", "window 1 1",
                                             "window 0 2", "window 1 2", "window 0 2", "window 1 2",
                                             "window 0 3", "window 1 3", "window 0 3", "window 1 3",
                                             "window 0 4", "window 1 4", "window 0 4", "window 1 4"};
  EXPECT_EQ(windows, expected);
}

// Data that ends after a few rows of the 65,535: the drawing stops there,
// the key is awaited and the text mode comes back.
TEST(HostilePictures, TallPictureWhoseDataEndsEarly) {
  const Shown shown = show(6, picture(1024, 65535, 8, 3, 1024));
  EXPECT_EQ(shown.video, (std::vector<std::string>{"vesa mode 101", "mode 3"}));
}

}  // namespace
}  // namespace sfx::hostile
