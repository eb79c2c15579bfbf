// Where the archive begins behind the MZ load image, and the header check.
#include <gtest/gtest.h>

#include "container/ArchiveLocation.h"
#include "platform/double/TestPlatform.h"
#include "run/RunState.h"
#include "support/ArchiveBuilder.h"

namespace sfx::test {
namespace {

// The archive starts where the MZ load image ends: (pages - 1) * 512 + lastPageBytes, or pages *
// 512 when lastPageBytes is 0. So 13 and 255 give 6399, and 3 and 600 give 1624, because a count
// over 512 is used as is.
TEST(ArchiveLocation, StartFromTheMzFields) {
  const struct {
    uint16_t pages, lastPageBytes;
    uint32_t start;
  } cases[] = {{13, 255, 6399}, {13, 0, 6656}, {1, 6, 6}, {2, 512, 1024}, {3, 600, 1624}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.lastPageBytes);
    TestPlatform platform;
    Bytes file = mzStub(c.pages, c.lastPageBytes);
    // Padding puts bytes past the computed start so the file reaches it.
    file.resize(c.start + 10, 0);
    platform.addFile("P.EXE", file);
    FileHandle handle;
    ASSERT_TRUE(platform.open("P.EXE", OpenMode::kRead, &handle));
    uint32_t start = 0;
    ASSERT_TRUE(findArchiveStart(platform, handle, &start));
    EXPECT_EQ(start, c.start);
    uint32_t position = 0;
    // findArchiveStart leaves the handle positioned at the archive start.
    platform.seek(handle, 0, SeekFrom::kCurrent, &position);
    EXPECT_EQ(position, c.start);
  }
}

TEST(ArchiveLocation, NotAnMzFile) {
  // Reversed magic, a file too short for the header fields, lowercase magic, and an empty file.
  const Bytes cases[] = {bytesOf("ZM\x01\x00\x02\x00"), bytesOf("MZ"), bytesOf("mz\0\0\1\0"), Bytes{}};
  for (const Bytes& file : cases) {
    TestPlatform platform;
    platform.addFile("P.EXE", file);
    FileHandle handle;
    ASSERT_TRUE(platform.open("P.EXE", OpenMode::kRead, &handle));
    uint32_t start = 12345;
    EXPECT_FALSE(findArchiveStart(platform, handle, &start));
  }
}

TEST(ArchiveLocation, HeaderChecks) {
  // Methods 0, 3, 4, 8 and 0x0C are accepted, and the magic is compared case-sensitively.
  const struct {
    const char* magic;
    uint8_t method;
    size_t length;
    HeaderCheck expected;
  } cases[] = {
      {"YRM>", 0x00, 10, HeaderCheck::kOk},           {"YRM>", 0x03, 10, HeaderCheck::kOk},
      {"YRM>", 0x04, 10, HeaderCheck::kOk},           {"YRM>", 0x08, 10, HeaderCheck::kOk},
      {"YRM>", 0x0C, 10, HeaderCheck::kOk},           {"YRM>", 0x05, 10, HeaderCheck::kUnknownMethod},
      {"YRM>", 0x0D, 10, HeaderCheck::kUnknownMethod}, {"YRM>", 0x10, 10, HeaderCheck::kUnknownMethod},
      {"YRM>", 0x14, 10, HeaderCheck::kUnknownMethod}, {"yrm>", 0x00, 10, HeaderCheck::kBadMagic},
      {"YRMC", 0x00, 10, HeaderCheck::kBadMagic},      {"YRM>", 0x00, 9, HeaderCheck::kShort},
      {"YRM>", 0x00, 0, HeaderCheck::kShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.magic << " method " << int(c.method) << " length " << c.length);
    TestPlatform platform;
    RunState state;
    initRunState(state, platform);
    // The header is four magic bytes, version 0x13, the method byte, then the directory offset as
    // four little-endian bytes (0x1234). That is ten bytes in all, and nine or fewer give kShort.
    Bytes header = bytesOf(c.magic);
    header.push_back(0x13);
    header.push_back(c.method);
    header.insert(header.end(), {0x34, 0x12, 0, 0});
    header.resize(c.length);
    platform.addFile("P.EXE", header);
    ASSERT_TRUE(platform.open("P.EXE", OpenMode::kRead, &state.archive));
    EXPECT_EQ(readArchiveHeader(state), c.expected);
    // The parsed fields are checked only for accepted headers.
    if (c.expected == HeaderCheck::kOk) {
      EXPECT_EQ(state.header.version, 0x13);
      EXPECT_EQ(state.header.method, c.method);
      EXPECT_EQ(state.header.directoryOffset, 0x1234u);
    }
  }
}

}  // namespace
}  // namespace sfx::test
