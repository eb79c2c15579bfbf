// Picture comments: screenshots compared pixel by pixel with images computed
// here from the picture format's rules, the VESA window arithmetic, the
// header checks and the key wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "comment/PictureComment.h"
#include "container/Format.h"
#include "tests/comment/ViewerFixture.h"

namespace sfx {
namespace {

// One picture comment as the viewer reads it from a file: header fields, palette and rows, kept
// apart so that a case can claim one height and supply another number of rows.
struct Picture {
  uint8_t type;
  uint16_t width;
  uint16_t height;
  uint8_t bitsPerPixel;
  std::vector<uint8_t> palette;  // 6-bit values, 3 per entry
  std::vector<std::vector<uint8_t>> rows;

  // Bytes per row: one per pixel at 8 bits, eight pixels per byte at 1 bit, and otherwise four
  // plane bytes per 8-pixel group, so width / 2. For example, width 12 at 4 bits gives 6 bytes:
  // one whole group and two bytes that no pixel uses.
  uint16_t rowBytes() const {
    return bitsPerPixel == 8 ? width : bitsPerPixel == 1 ? width / 8 : width / 2;
  }

  // A raw picture is written without a header: its palette comes first. Every other type starts
  // with a 5-byte header: width and height as little-endian 16-bit values, then bits per pixel.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    if (type != kBlockRawPicture) {
      out = {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
             static_cast<uint8_t>(height >> 8), bitsPerPixel};
    }
    out.insert(out.end(), palette.begin(), palette.end());
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
  }
};

// A picture of random pixels and palette, with `rowCount` rows in the file
// (the header may claim another height).
Picture makePicture(uint8_t type, uint16_t width, uint16_t height, uint8_t bitsPerPixel, int rowCount,
                    unsigned seed) {
  // Seeded, so each case draws the same pixels on every run and a failing case can be repeated.
  std::mt19937 random(seed);
  Picture p{type, width, height, bitsPerPixel, {}, {}};
  // 1 << bitsPerPixel entries of three bytes each, so 0 bits still gives one entry and 7 bits
  // gives 128, more than a 16-colour mode can index.
  p.palette.resize((size_t{1} << bitsPerPixel) * 3);
  for (uint8_t& v : p.palette) v = static_cast<uint8_t>(random() & 0x3F);
  // rowCount may be below height ("rows end early"), or 0 when a case fills the rows itself.
  p.rows.resize(rowCount);
  for (auto& row : p.rows) {
    row.resize(p.rowBytes());
    for (uint8_t& v : row) v = static_cast<uint8_t>(random());
  }
  return p;
}

// Scales a 6-bit DAC value to 8 bits, rounding to the nearest: 63 gives 255, 32 gives (8160 + 31)
// / 63 = 130, and 1 gives 4.
uint8_t expand(uint8_t v) { return static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63); }

// The screen the rules say the picture gives: pixels the picture does not
// cover are colour 0; palette entries the file does not supply are black.
VgaAdapter::Image expectedImage(const Picture& p) {
  VgaAdapter::Image image;
  // The 640 type draws on a 640x480 screen; the raw and 320 types draw on 320x200.
  image.width = p.type == kBlockPicture640 ? 640 : 320;
  image.height = p.type == kBlockPicture640 ? 480 : 200;
  image.rgb.resize(size_t(image.width) * image.height * 3);
  // An index past the palette the file supplied reads as black: with 2 bits the palette has 4
  // entries, so indices 4 to 15 are black.
  auto entry = [&](int index, int c) -> uint8_t {
    size_t at = size_t(index) * 3 + c;
    return at < p.palette.size() ? expand(p.palette[at]) : 0;
  };
  // Rows drawn are limited by the header height, the screen height and the rows in the file; "rows
  // end early" draws 300 of 480.
  int rowsDrawn = std::min<int>({p.height, image.height, static_cast<int>(p.rows.size())});
  // At 8 bits, pixels are cut at the screen width; in the planar modes, only whole 8-pixel groups
  // are drawn, so width 12 shows 12 / 8 = 1 group of 8 pixels.
  int shownBytes = p.bitsPerPixel == 8 ? std::min<int>(p.width, image.width) : std::min(p.width / 8, image.width / 8);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int index = 0;
      if (y >= rowsDrawn) {
        // below the picture
      } else if (p.bitsPerPixel == 8) {
        if (x < shownBytes) index = p.rows[y][x];
      } else if (x / 8 < shownBytes) {
        // The leftmost pixel of a group sits in the byte's top bit.
        int bit = 7 - x % 8;
        if (p.bitsPerPixel == 1) {
          index = (p.rows[y][x / 8] >> bit) & 1;
        } else {
          // Each of the group's four bytes gives one bit of the index, so the index runs 0 to 15
          // whatever bitsPerPixel says: 0, 2 and 7 bits are drawn the same way.
          for (int plane = 0; plane < 4; ++plane) index |= ((p.rows[y][x / 8 * 4 + plane] >> bit) & 1) << plane;
        }
      }
      for (int c = 0; c < 3; ++c) image.rgb[(size_t(y) * image.width + x) * 3 + c] = entry(index, c);
    }
  }
  return image;
}

// Index of the first differing pixel, or -1.
long firstDifference(const VgaAdapter::Image& a, const VgaAdapter::Image& b) {
  // Images of different sizes count as differing at pixel 0.
  if (a.width != b.width || a.height != b.height) return 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    // The byte index is divided by 3 to give the pixel index.
    if (a.rgb[i] != b.rgb[i]) return static_cast<long>(i / 3);
  }
  return -1;
}

using PictureComment = ViewerFixture;

TEST_F(PictureComment, ScreenshotsMatchTheRules) {
  const struct {
    const char* name;
    uint8_t type;
    uint16_t width, height;
    uint8_t bitsPerPixel;
    int rowsInFile;
    const char* mode;
  } cases[] = {
      {"type 4 fills 320x200", kBlockRawPicture, 320, 200, 8, 200, "mode 13"},
      {"type 7, 8 bits", kBlockPicture320, 320, 200, 8, 200, "mode 13"},
      {"type 7, 4 bits", kBlockPicture320, 320, 200, 4, 200, "mode D"},
      {"type 7, 1 bit", kBlockPicture320, 320, 200, 1, 200, "mode D"},
      {"type 6, 8 bits", kBlockPicture640, 640, 480, 8, 480, "vesa mode 101"},
      {"type 6, 4 bits", kBlockPicture640, 640, 480, 4, 480, "mode 12"},
      {"type 6, 1 bit", kBlockPicture640, 640, 480, 1, 480, "mode 12"},
      {"narrow 8-bit rows leave colour 0", kBlockPicture320, 200, 150, 8, 150, "mode 13"},
      {"wide 8-bit rows are cut at the screen", kBlockPicture320, 1000, 200, 8, 200, "mode 13"},
      {"wide VESA rows, taller than the screen", kBlockPicture640, 1000, 600, 8, 600, "vesa mode 101"},
      {"VESA rows narrower than the screen", kBlockPicture640, 300, 480, 8, 480, "vesa mode 101"},
      {"1 bit, width 12: one byte, 8 pixels", kBlockPicture320, 12, 200, 1, 200, "mode D"},
      {"16 colours, width 12: one group, two bytes skipped", kBlockPicture640, 12, 480, 4, 480, "mode 12"},
      {"2 bits: entries 4 to 15 are black", kBlockPicture640, 640, 480, 2, 480, "mode 12"},
      {"0 bits: one palette entry", kBlockPicture320, 320, 200, 0, 200, "mode D"},
      {"7 bits in 16 colours", kBlockPicture320, 64, 100, 7, 100, "mode D"},
      {"rows end early", kBlockPicture640, 640, 480, 8, 300, "vesa mode 101"},
  };
  // Incremented for every picture drawn, so no two cases share their pixels.
  unsigned seed = 1;
  for (const auto& c : cases) {
    // Only the 640 type is drawn twice, once with each write window set in the adapter; both must
    // give the same image.
    for (uint8_t writeWindow : {0, 1}) {
      if (writeWindow == 1 && c.type != kBlockPicture640) continue;
      // A fresh platform for each drawing, so files, logs and keys do not carry over; the Screen
      // wraps it and is what the run is given, so that it can record screenshots.
      TestPlatform fresh;
      Screen screen(fresh);
      RunState run;
      initRunState(run, screen);
      fresh.adapter().setWriteWindow(writeWindow);
      Picture picture = makePicture(c.type, c.width, c.height, c.bitsPerPixel, c.rowsInFile, seed++);
      // The comment's bytes are put in the dir temp file and opened for reading, since the viewer
      // reads from a handle.
      fresh.addFile(kDirTempName, picture.bytes());
      FileHandle file = kNoFile;
      ASSERT_TRUE(fresh.open(kDirTempName, OpenMode::kRead, &file));
      showPictureComment(run, file, c.type);

      ASSERT_EQ(screen.shots.size(), 1u) << c.name;
      EXPECT_EQ(firstDifference(screen.shots[0], expectedImage(picture)), -1) << c.name << ", window " << int{writeWindow};
      ASSERT_FALSE(fresh.videoLog().empty());
      // The first mode shows the rule for choosing it: 8 bits at 640 uses VESA mode 101, planar at
      // 640 uses mode 12, planar at 320 uses mode D, and 8 bits at 320 or a raw picture uses mode
      // 13.
      EXPECT_EQ(fresh.videoLog().front(), c.mode) << c.name;
      EXPECT_EQ(fresh.videoLog().back(), "mode 3") << c.name;
      EXPECT_EQ(fresh.adapter().mode(), 0x03) << c.name;
      // A picture that is drawn prints nothing and, with no Esc, leaves the run going.
      EXPECT_EQ(fresh.console(), "") << c.name;
      EXPECT_FALSE(run.ended) << c.name;
    }
  }
}

TEST_F(PictureComment, SixteenColourModesLoadIdentityRegistersAndSixteenEntries) {
  Picture p = makePicture(kBlockPicture640, 640, 1, 4, 1, 8);
  showPictureComment(*state, comment(p.bytes()), kBlockPicture640);
  // The whole video sequence: the mode, the palette registers, one DAC block of 16 entries from
  // entry 0, then text mode.
  EXPECT_EQ(platform.videoLog(),
            (std::vector<std::string>{"mode 12", "palette registers", "dac block 0 16", "mode 3"}));
}

// Rows start at row × 640, so a row crosses into the next 64 KiB window whenever its start and end
// fall in different windows: row 102 spans 65,280 to 65,919, and rows 204, 307 and 409 likewise
// cross into windows 2, 3 and 4. Row 479 ends at 307,200, so window 5 never appears.
TEST_F(PictureComment, VesaRowsCrossWindowsAtTheRightBytes) {
  Picture p = makePicture(kBlockPicture640, 640, 480, 8, 480, 9);
  showPictureComment(*state, comment(p.bytes()), kBlockPicture640);
  // Each window is selected while a row crosses into it and again when
  // the next row starts: rows 102, 204, 307 and 409 cross.
  std::vector<std::string> expected;
  for (int w = 1; w <= 4; ++w) {
    for (int twice = 0; twice < 2; ++twice) {
      // Each selection logs window 0 and then window 1, both set to the same number.
      expected.push_back("window 0 " + std::to_string(w));
      expected.push_back("window 1 " + std::to_string(w));
    }
  }
  EXPECT_EQ(logged("window"), expected);

  // Row 102 starts at 65,280: 256 bytes to window 0, 384 to window 1.
  std::vector<Screen::Store> row102;
  // Row 102's two pieces: the part at or above 65,280 while window 0 is selected, and the part at
  // offset 0 once window 1 is selected; row 0 also stores at offset 0, but under window 0.
  for (const Screen::Store& s : screen.stores) {
    if ((s.offset >= 65280 && s.windowA == 0) || (s.offset == 0 && s.windowA == 1)) row102.push_back(s);
  }
  ASSERT_EQ(row102.size(), 2u);
  EXPECT_EQ(row102[0].offset, 65280);
  EXPECT_EQ(row102[0].count, 256);
  EXPECT_EQ(row102[0].windowA, 0);
  EXPECT_EQ(row102[1].offset, 0);
  // 640 − 256 = 384 bytes go to the new window.
  EXPECT_EQ(row102[1].count, 384);
  EXPECT_EQ(row102[1].windowA, 1);
  EXPECT_EQ(row102[1].windowB, 1);
  EXPECT_EQ(platform.adapter().mode(), 0x03);
}

TEST_F(PictureComment, RowEndingAtTheWindowEndSelectsTheNextWindowOnce) {
  // Width 256 in VESA: row 102's 256 bytes end exactly at 65,535. The
  // window moves after its last byte and again at the next row's start.
  Picture p = makePicture(kBlockPicture640, 256, 104, 8, 104, 10);
  // Row 102 starts at 102 × 640 = 65,280 and its 256 bytes fill the window exactly; row 103 starts
  // at 384 in window 1, so window 1 is selected twice and no later window is.
  showPictureComment(*state, comment(p.bytes()), kBlockPicture640);
  EXPECT_EQ(logged("window"), (std::vector<std::string>{"window 0 1", "window 1 1", "window 0 1", "window 1 1"}));
  EXPECT_EQ(firstDifference(screen.shots.at(0), expectedImage(p)), -1);
}

// Widths 8 to 1024 are accepted for both headed types; 7 and 1025 are rejected with a message.
TEST_F(PictureComment, WidthLimits) {
  const struct {
    uint16_t width;
    const char* message;
  } cases[] = {{7, "PIC width too low!\r\n"}, {8, ""}, {1024, ""}, {1025, "PIC width too large!\r\n"}};
  for (uint8_t type : {kBlockPicture320, kBlockPicture640}) {
    for (const auto& c : cases) {
      TestPlatform fresh;
      RunState run;
      initRunState(run, fresh);
      // Built with no rows, then given two rows of width bytes each, which matches rowBytes at 8
      // bits.
      Picture p = makePicture(type, c.width, 2, 8, 0, 11);
      p.rows.assign(2, std::vector<uint8_t>(c.width, 1));
      fresh.addFile(kDirTempName, p.bytes());
      FileHandle file = kNoFile;
      ASSERT_TRUE(fresh.open(kDirTempName, OpenMode::kRead, &file));
      showPictureComment(run, file, type);
      EXPECT_EQ(fresh.console(), c.message) << c.width;
      // A shown picture has switched modes and waited for one key beyond the script; a rejected
      // width does neither.
      bool shown = *c.message == 0;
      EXPECT_EQ(fresh.videoLog().empty(), !shown) << c.width;
      EXPECT_EQ(fresh.keysPastScript(), shown ? 1 : 0) << c.width;
    }
  }
}

// Each case here ends before any video call: bits per pixel above 8, a header of 4 or 0 bytes, or
// a failing read, with nothing printed and no key read.
TEST_F(PictureComment, ReturnsQuietlyBeforeTheModeSwitch) {
  const struct {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> bytes;
    std::vector<TestPlatform::Fault> faults;
  } cases[] = {
      {"9 bits per pixel", kBlockPicture320, {64, 0, 10, 0, 9, 1, 2, 3}, {}},
      {"255 bits per pixel", kBlockPicture640, {64, 0, 10, 0, 255}, {}},
      {"header cut short", kBlockPicture640, {64, 0, 10, 0}, {}},
      {"no header at all", kBlockPicture320, {}, {}},
      {"header read fails", kBlockPicture320, {64, 0, 10, 0, 8}, {{TestPlatform::Op::kRead, 1}}},
      {"palette read fails", kBlockPicture320, {64, 0, 10, 0, 8, 1, 2, 3}, {{TestPlatform::Op::kRead, 2}}},
      {"raw picture palette read fails", kBlockRawPicture, {1, 2, 3}, {{TestPlatform::Op::kRead, 1}}},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    for (const auto& f : c.faults) fresh.addFault(f);
    fresh.addFile(kDirTempName, c.bytes);
    FileHandle file = kNoFile;
    ASSERT_TRUE(fresh.open(kDirTempName, OpenMode::kRead, &file));
    showPictureComment(run, file, c.type);
    EXPECT_TRUE(fresh.videoLog().empty()) << c.name;
    EXPECT_EQ(fresh.console(), "") << c.name;
    EXPECT_EQ(fresh.keysPastScript(), 0) << c.name;
  }
}

// With no row to draw, the mode is still set, the screen stays in colour 0 and a key is still
// awaited.
TEST_F(PictureComment, NothingToDrawStillWaitsForAKey) {
  const struct {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> bytes;
    const char* mode;
  } cases[] = {
      {"height 0", kBlockPicture640, {0x80, 2, 0, 0, 8}, "vesa mode 101"},
      {"data ends inside the palette", kBlockPicture320, {64, 0, 10, 0, 4, 63, 0, 0, 1}, "mode D"},
      {"raw picture ends inside the palette", kBlockRawPicture, {63, 63, 63, 1, 2}, "mode 13"},
  };
  for (const auto& c : cases) {
    TestPlatform fresh;
    Screen shooter(fresh);
    RunState run;
    initRunState(run, shooter);
    fresh.addFile(kDirTempName, c.bytes);
    FileHandle file = kNoFile;
    ASSERT_TRUE(fresh.open(kDirTempName, OpenMode::kRead, &file));
    showPictureComment(run, file, c.type);
    EXPECT_EQ(fresh.videoLog().front(), c.mode) << c.name;
    EXPECT_EQ(fresh.videoLog().back(), "mode 3") << c.name;
    EXPECT_TRUE(shooter.stores.empty()) << c.name;
    ASSERT_EQ(shooter.shots.size(), 1u) << c.name;
    // Every pixel is colour 0, whose entry came (partly) from the file.
    const VgaAdapter::Image& shot = shooter.shots[0];
    // Only each pixel's first channel is compared with the first pixel's.
    for (size_t i = 0; i < shot.rgb.size(); i += 3) {
      ASSERT_EQ(shot.rgb[i], shot.rgb[0]) << c.name;
    }
  }
}

// Heights beyond the screen: 600 and 500 at 640 draw 480 rows, 1000 at 320 draws 200, and the rows
// below are never read.
TEST_F(PictureComment, HeightAboveTheScreenNeverReadsTheRest) {
  const struct {
    uint8_t type;
    uint16_t width, height;
    int rows;
  } cases[] = {{kBlockPicture640, 640, 600, 480}, {kBlockPicture320, 320, 1000, 200}, {kBlockPicture640, 80, 500, 480}};
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    Picture p = makePicture(c.type, c.width, c.height, 8, c.height, 12);
    fresh.addFile(kDirTempName, p.bytes());
    FileHandle file = kNoFile;
    ASSERT_TRUE(fresh.open(kDirTempName, OpenMode::kRead, &file));
    showPictureComment(run, file, c.type);
    // Header, palette, then one read per row drawn.
    EXPECT_EQ(fresh.calls(TestPlatform::Op::kRead), 2 + c.rows) << c.height;
  }
}

// Only Esc ends the run; 'n', 'N' and a key with char code 0 do not, and each case returns in text
// mode.
TEST_F(PictureComment, EscAfterThePictureEndsTheRunInTextMode) {
  const struct {
    KeyEvent key;
    bool ends;
  } cases[] = {{{0x1B, kScanEsc}, true}, {{'n', 0x31}, false}, {{'N', 0x31}, false}, {{0, 0x44}, false}};
  for (const auto& c : cases) {
    TestPlatform fresh;
    RunState run;
    initRunState(run, fresh);
    Picture p = makePicture(kBlockRawPicture, 320, 200, 8, 200, 13);
    fresh.addFile(kDirTempName, p.bytes());
    FileHandle file = kNoFile;
    ASSERT_TRUE(fresh.open(kDirTempName, OpenMode::kRead, &file));
    fresh.pushKey(c.key.charCode, c.key.scanCode);
    showPictureComment(run, file, kBlockRawPicture);
    EXPECT_EQ(run.ended, c.ends) << int{c.key.charCode};
    EXPECT_EQ(fresh.videoLog().back(), "mode 3");
    // The one key pushed was read, and no more.
    EXPECT_EQ(fresh.keysLeft(), 0u);
  }
}

}  // namespace
}  // namespace sfx
