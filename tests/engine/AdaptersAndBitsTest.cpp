// The scrambled archive reader, the temp-file writer, and the bit order of
// the input.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/BitInput.h"
#include "engine/StreamAdapters.h"
#include "platform/double/TestPlatform.h"
#include "run/RunState.h"

namespace sfx::test {
namespace {

// Holds a file of n bytes, byte i being i * 37 + 5 truncated to 8 bits. It is opened as the run's
// archive with the key phase at 0, so reads start at stream position 0.
struct ArchiveReader {
  TestPlatform platform;
  std::unique_ptr<RunState> state = std::make_unique<RunState>();
  std::vector<uint8_t> plain;

  explicit ArchiveReader(size_t n) {
    for (size_t i = 0; i < n; ++i) plain.push_back(static_cast<uint8_t>(i * 37 + 5));
    platform.addFile("A.EXE", plain);
    initRunState(*state, platform);
    EXPECT_TRUE(platform.open("A.EXE", OpenMode::kRead, &state->archive));
    state->keyPhase = 0;
  }
  std::vector<uint8_t> read(uint16_t count, uint8_t fill = 0xCC) {
    // The buffer is prefilled with count + 8 fill bytes, so any write past the delivered bytes
    // shows up as a changed byte.
    std::vector<uint8_t> buffer(count + 8, fill);
    const int16_t got = readArchive(state.get(), buffer.data(), count);
    EXPECT_GE(got, 0);
    for (size_t i = got; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], fill) << "byte behind the delivery";
    buffer.resize(got);
    return buffer;
  }
};

TEST(ReadArchive, DescramblesByStreamPositionWhateverTheReadSizes) {
  ArchiveReader whole(28);
  const std::vector<uint8_t> once = whole.read(28);
  ASSERT_EQ(once.size(), 28u);
  // Byte p is XORed with scrambleKey[p % 4], and keyPhase counts the bytes delivered.
  for (size_t p = 0; p < 28; ++p) EXPECT_EQ(once[p], whole.plain[p] ^ scrambleKey[p % 4]) << p;
  EXPECT_EQ(whole.state->keyPhase, 28);

  ArchiveReader pieces(28);
  std::vector<uint8_t> joined;
  // 5 + 7 + 16 = 28. The second and third reads start at positions 5 and 12, off the key's 4-byte
  // cycle, yet the joined bytes still match.
  for (uint16_t count : {5, 7, 16}) {
    const auto part = pieces.read(count);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_EQ(joined, once);
  EXPECT_EQ(pieces.state->keyPhase, 28);
}

TEST(ReadArchive, ShortDeliveryChangesOnlyItsBytes) {
  ArchiveReader reader(5);
  const auto got = reader.read(16);  // checks the bytes behind the 5
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(reader.state->keyPhase, 5);
  EXPECT_TRUE(reader.read(16).empty());  // the end: 0
}

TEST(ScrambleBytes, IsItsOwnInverseFromAnyPhase) {
  std::vector<uint8_t> bytes(37);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  for (uint32_t phase = 0; phase < 4; ++phase) {
    auto copy = bytes;
    scrambleBytes(copy.data(), static_cast<uint32_t>(copy.size()), phase);
    // The phase offsets the key index, and XORing twice with the same key restores the input.
    for (size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy[i], bytes[i] ^ scrambleKey[(phase + i) % 4]);
    scrambleBytes(copy.data(), static_cast<uint32_t>(copy.size()), phase);
    EXPECT_EQ(copy, bytes);
  }
}

TEST(WriteTempFile, AppendsAndAlwaysGoesOn) {
  TestPlatform platform;
  auto state = std::make_unique<RunState>();
  initRunState(*state, platform);
  ASSERT_TRUE(platform.create("$DIR$KI$.TM~", kAttrArchive, &state->dirTemp));
  uint8_t bytes[3] = {1, 2, 3};
  // Each call returns 0 and appends to the same file, which reads 1, 2, 3, 1, 2 once closed.
  EXPECT_EQ(writeTempFile(state.get(), bytes, 3), 0);
  EXPECT_EQ(writeTempFile(state.get(), bytes, 2), 0);
  platform.close(state->dirTemp);
  EXPECT_EQ(platform.fileData("$DIR$KI$.TM~"), (std::vector<uint8_t>{1, 2, 3, 1, 2}));
}

struct Bytes2 {
  std::vector<uint8_t> data;
  size_t at = 0;
  int calls = 0;
};

// Ignores the requested count and hands out at most two bytes per call, counting the calls, so the
// reader must refill between fields.
int16_t deliverTwo(void* context, uint8_t* buffer, uint16_t) {
  Bytes2& b = *static_cast<Bytes2*>(context);
  ++b.calls;
  const size_t n = std::min<size_t>(2, b.data.size() - b.at);
  std::copy(b.data.begin() + b.at, b.data.begin() + b.at + n, buffer);
  b.at += n;
  return static_cast<int16_t>(n);
}

TEST(BitInput, FieldsComeLeastSignificantBitFirst) {
  auto segment = std::make_unique<WorkSegment>();
  Bytes2 source{{0x34, 0x12, 0xB5, 0x01}};
  BitInput in;
  in.start(segment->bytes + layout::kInput, ReadFn{deliverTwo, &source});
  uint32_t v = 0;
  ASSERT_TRUE(in.getBits(16, v));
  EXPECT_EQ(v, 0x1234u);  // the next two bytes, little-endian
  EXPECT_EQ(source.calls, 1);
  // 0xB5 is 1011 0101: bit 0 gives 1, bits 1 to 3 give 010 = 2, and the remaining 1011 with 0x01
  // above them give 0x01B.
  ASSERT_TRUE(in.getBits(1, v));
  EXPECT_EQ(v, 1u);  // bit 0 of 0xB5 first
  ASSERT_TRUE(in.getBits(3, v));
  EXPECT_EQ(v, 2u);
  ASSERT_TRUE(in.getBits(12, v));
  EXPECT_EQ(v, 0x01Bu);
  EXPECT_FALSE(in.getBits(1, v));  // the end
  EXPECT_EQ(source.calls, 3);
  // Once the source has returned 0, later reads fail without calling it again.
  EXPECT_FALSE(in.getBits(1, v));
  EXPECT_EQ(source.calls, 3);  // not asked again
}

}  // namespace
}  // namespace sfx::test
