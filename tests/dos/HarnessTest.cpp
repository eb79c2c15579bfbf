// The DOS harness on small DOS programs of its own: dosbox-run must keep the
// host runner's contract (console bytes in order, keys by the same rules,
// exit code, dates and read-only bits, screenshots, where the program file
// lives) before the end-to-end tests can trust it with the real program.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/HostTestSupport.h"
#include "platform/host/KeyDecoder.h"
#include "platform/host/VgaAdapter.h"

namespace sfx {
namespace {

using test::exists;
using test::modeOf;
using test::readFile;
using test::RunResult;

std::string program(const std::string& name) { return std::string(SFX86_DOS_PROGRAMS) + "/" + name; }

RunResult dosRun(const std::vector<std::string>& arguments, const std::string& directory, const std::string& keys = "") {
  return test::runBinary(SFX86_DOS_RUN, arguments, directory, keys);
}

std::string keyText(KeyEvent key) {
  char text[8];
  snprintf(text, sizeof text, "%02X:%02X ", key.charCode, key.scanCode);
  return text;
}

class DosHarness : public testing::Test {
 protected:
  test::ScratchDirectory scratch_;
};

TEST_F(DosHarness, ConsoleKeepsDosAndTeletypeOutputInOrderAndTheExitCode) {
  const RunResult r = dosRun({program("CONSOLE.COM")}, scratch_.path());
  EXPECT_EQ(r.exitCode, 7) << r.err;
  // 09h, teletype, 02h, teletype, 06h, 40h on handle 1, teletype CR LF;
  // the three attribute writes are not in it.
  EXPECT_EQ(r.out, "Hello\r\n12345\x07six\r\n\r\n");
  EXPECT_EQ(system("test -z \"$(ls -A)\""), 0) << "nothing left in the working folder";
}

// KEYS.COM prints each key it reads as "char:scan " until Esc, then six more
// keys; its exit code is the number of keys up to Esc.
TEST_F(DosHarness, KeysFollowTheHostRunnersByteRulesThenEnterForEver) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != 0x1B) every += static_cast<char>(byte);
  }
  const struct {
    const char* what;
    std::string keys;
  } cases[] = {
      {"Esc at once", "\x1b"},
      {"letters, digits, Enter, a key without a character", std::string("aZ9\r\0\x1b", 6)},
      {"every other byte", every + "\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    for (char byte : c.keys) expected += keyText(keyFromByte(static_cast<uint8_t>(byte)));
    for (int i = 0; i < 6; ++i) expected += keyText(endOfInputKey());
    const RunResult r = dosRun({program("KEYS.COM")}, scratch_.path(), c.keys);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exitCode, static_cast<int>(c.keys.size() % 256)) << "a peek takes no key";
  }
  EXPECT_EQ(keyText(keyFromByte(0x1B)), "1B:01 ");
  EXPECT_EQ(keyText(endOfInputKey()), "0D:1C ");
}

TEST_F(DosHarness, LoggedDatesAndAttributesAreCarriedOut) {
  const RunResult r = dosRun({program("FILES.COM")}, scratch_.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const struct {
    const char* name;
    time_t mtime;  // 0: the run's own
    bool readOnly;
  } cases[] = {
      {"A.TXT", test::localTime(2001, 1, 1, 12, 0), false},
      {"B.TXT", 0, true},
      {"SUB/C.TXT", test::localTime(1999, 12, 31, 23, 59, 58), true},
      {"D.TXT", 0, false},
  };
  const time_t now = time(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readFile(c.name), "data");
    struct stat status = {};
    ASSERT_EQ(stat(c.name, &status), 0);
    if (c.mtime != 0) {
      EXPECT_EQ(status.st_mtime, c.mtime);
    } else {
      EXPECT_LE(now - status.st_mtime, 120) << "an impossible date is not set";
    }
    EXPECT_EQ((modeOf(c.name) & 0222) == 0, c.readOnly);
    EXPECT_NE(modeOf(c.name) & 0044, 0u) << "others may read, as with the host runner";
  }
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(modeOf("SUB"), 0777 & ~umask) << "a folder as the host runner makes it";
}

// DOSBox runs as root here and would let a read-only file be replaced; the
// helper keeps DOS's rule, as the host runner does. READONLY.COM prints one
// digit per call on LOCKED.TXT and a NEW.TXT it creates read-only.
TEST_F(DosHarness, ReadOnlyFilesAreRefusedAsOnDos) {
  const struct {
    mode_t mode;
    const char* out;
  } cases[] = {
      // attribute, open rw, open r, create, delete; NEW.TXT: create
      // read-only, open w, make writable, open w; LOCKED.TXT: make
      // writable, delete.
      {0444, "1" "1" "0" "1" "1" "0" "1" "0" "0" "0" "0"},
      {0644, "0" "0" "0" "0" "0" "0" "1" "0" "0" "1" "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(system("chmod -R u+w . && rm -rf ./*"), 0);
    test::writeFile("LOCKED.TXT", "mine");
    chmod("LOCKED.TXT", c.mode);
    const RunResult r = dosRun({program("READONLY.COM")}, scratch_.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(exists("LOCKED.TXT"));
    EXPECT_NE(modeOf("NEW.TXT") & 0200, 0u) << "made writable again";
  }
}

// Decodes a PNG file to RGB.
VgaAdapter::Image readPng(const std::string& path) {
  VgaAdapter::Image image;
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return VgaAdapter::Image{};
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

// What GRAPHICS.COM draws, done to the host's emulated adapter.
std::vector<VgaAdapter::Image> expectedScreens() {
  std::vector<VgaAdapter::Image> screens;
  VgaAdapter vga;
  vga.setMode(0x13);
  vga.portWrite(0x3C8, 1);
  for (uint8_t v : {63, 0, 0, 0, 0, 40}) vga.portWrite(0x3C9, v);
  const std::vector<uint8_t> red(320, 1), blue(20, 2);
  vga.videoWrite(0, red.data(), 320);
  for (int y = 0; y < 20; ++y) vga.videoWrite(static_cast<uint16_t>((50 + y) * 320 + 100), blue.data(), 20);
  screens.push_back(vga.render());

  const uint8_t table[17] = {0, 1, 2, 0x3C, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 1};
  const std::vector<uint8_t> ones(80, 0xFF);
  for (uint16_t mode : {0x0D, 0x12}) {
    vga.setMode(mode);
    vga.setPaletteRegisters(table);
    vga.portWrite(0x3C4, 2);
    vga.portWrite(0x3C5, 3);
    vga.videoWrite(0, ones.data(), 80);
    vga.portWrite(0x3C5, 8);
    vga.videoWrite(80, ones.data(), 40);
    screens.push_back(vga.render());
  }

  vga.setMode(0x101);
  const uint8_t colours[6] = {63, 0, 63, 63, 63, 0};
  vga.setDacBlock(5, 2, colours);
  const uint32_t start = 102 * 640 + 200, end = 102 * 640 + 301;
  for (uint32_t at = start; at < end; ++at) {
    vga.setWindow(0, static_cast<uint16_t>(at >> 16));
    const uint8_t five = 5;
    vga.videoWrite(static_cast<uint16_t>(at), &five, 1);
  }
  vga.setWindow(0, 4);
  const uint8_t six = 6;
  vga.videoWrite(static_cast<uint16_t>(479 * 640 + 639), &six, 1);
  screens.push_back(vga.render());
  return screens;
}

TEST_F(DosHarness, EachGraphicsScreenAtAKeyWaitBecomesTheHostRunnersPicture) {
  const RunResult r = dosRun({"--screenshots", "shots", program("GRAPHICS.COM")}, scratch_.path(), "abcd");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<VgaAdapter::Image> expected = expectedScreens();
  const char* names[] = {"13h", "0Dh", "12h", "VESA 101h across banks"};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(names[i]);
    char path[32];
    snprintf(path, sizeof path, "shots/screen-%03zu.png", i + 1);
    const VgaAdapter::Image image = readPng(path);
    ASSERT_EQ(image.width, expected[i].width);
    ASSERT_EQ(image.height, expected[i].height);
    EXPECT_TRUE(image.rgb == expected[i].rgb) << "pixel for pixel";
  }
  EXPECT_FALSE(exists("shots/screen-005.png")) << "no screen in text mode";
  // The line crosses the bank edge at (256,102): both sides are magenta.
  const VgaAdapter::Image vesa = readPng("shots/screen-004.png");
  for (int x : {255, 256}) {
    const uint8_t* pixel = vesa.rgb.data() + (102 * 640 + x) * 3;
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 255);
  }
}

TEST_F(DosHarness, LowMemoryLeavesAboutThatMuchFree) {
  const RunResult all = dosRun({program("MEMORY.COM")}, scratch_.path());
  EXPECT_GT(std::stoi(all.out), 400) << all.out;
  for (int kb : {64, 100}) {
    const RunResult low = dosRun({"--low-memory", std::to_string(kb), program("MEMORY.COM")}, scratch_.path());
    const int free = std::stoi(low.out) + 4;  // MEMORY.COM keeps 4 KB
    EXPECT_LE(free, kb) << low.out;
    EXPECT_GE(free, kb - 2) << low.out;
  }
}

// WHERE.COM prints its own path and the current folder, then changes its own
// last byte from O to R.
TEST_F(DosHarness, ProgramFileInOrOutsideTheWorkingFolder) {
  ASSERT_EQ(system(("mkdir -p work elsewhere && cp '" + program("WHERE.COM") +
                    "' work/ && cp '" + program("WHERE.COM") + "' elsewhere/ && cp '" + program("WHERE.COM") +
                    "' elsewhere/where-am-i.com")
                       .c_str()),
            0);
  const struct {
    std::string file;
    std::string out;
  } cases[] = {
      {"WHERE.COM", "C:\\WHERE.COM C:\\"},
      {"../elsewhere/WHERE.COM", "D:\\WHERE.COM C:\\"},
      {scratch_.path() + "/elsewhere/WHERE.COM", "D:\\WHERE.COM C:\\"},
      {"../elsewhere/where-am-i.com", "D:\\WHEREAMI.COM C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(system("cd work && for f in WHERE.COM ../elsewhere/*; do printf O >> $f; done"), 0);
    const std::string path = c.file[0] == '/' ? c.file : "work/" + c.file;
    const std::string before = readFile(path);
    const RunResult r = dosRun({c.file}, scratch_.path() + "/work");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    const std::string after = readFile(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.back(), 'R') << "repaired in place";
  }
  EXPECT_EQ(system("test \"$(ls -A work)\" = WHERE.COM"), 0) << "nothing else in the working folder";
}

TEST_F(DosHarness, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"A.EXE", "B.EXE"}, {"--screenshots", "DIR"}, {"-x"}, {"NOWHERE.EXE"}}) {
    const RunResult r = dosRun(arguments, scratch_.path());
    EXPECT_EQ(r.exitCode, 2) << arguments.size();
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace sfx
