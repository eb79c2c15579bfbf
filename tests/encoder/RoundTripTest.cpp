// Streams from the encoder decoded by the program's own engine, at every
// level, over data that exercises the format's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "pack/encoder/Encoder.h"

namespace sfx::pack {
namespace {

struct Source {
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
  size_t delivery = 16384;
};

int16_t readSource(void* context, uint8_t* buffer, uint16_t count) {
  Source& source = *static_cast<Source*>(context);
  size_t n = std::min<size_t>({count, source.delivery, source.bytes->size() - source.position});
  std::memcpy(buffer, source.bytes->data() + source.position, n);
  source.position += n;
  return static_cast<int16_t>(n);
}

uint16_t collect(void* context, uint8_t* buffer, uint16_t count) {
  auto& out = *static_cast<std::vector<uint8_t>*>(context);
  out.insert(out.end(), buffer, buffer + count);
  return 0;
}

// Decodes `stream` with the engine; returns false when it reports failure.
bool decode(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out,
            size_t delivery = 16384) {
  auto segment = std::make_unique<WorkSegment>();
  Source source{&stream, 0, delivery};
  out.clear();
  return unpack(*segment, ReadFn{readSource, &source}, WriteFn{collect, &out}) == kUnpackOk;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<uint8_t> text(size_t n) {
  static const char* const kWords[] = {"the ", "archive ", "stream ", "of ", "bytes ", "and ",
                                       "block ", "code ", "length ", "distance ", "\r\n",
                                       "window ", "match ", "literal ", "Huffman "};
  std::mt19937 rng(11);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const char* w = kWords[rng() % 15];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}

// Machine-code-like bytes: small structured records with varying fields.
std::vector<uint8_t> binary(size_t n) {
  std::mt19937 rng(5);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const uint32_t op = rng() % 8;
    const uint8_t record[] = {0x8B, static_cast<uint8_t>(0x40 + op), static_cast<uint8_t>(rng() % 16),
                              0xE8, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 4), 0, 0};
    v.insert(v.end(), record, record + 3 + (op % 2) * 5);
  }
  v.resize(n);
  return v;
}

// Random bytes repeated exactly 32,767 bytes later: only the longest
// distance finds the repeat.
std::vector<uint8_t> farRepeat() {
  std::vector<uint8_t> v = randomBytes(32767 + 5000, 9);
  for (size_t i = 32767; i < v.size(); ++i) v[i] = v[i - 32767];
  return v;
}

// Random bytes repeated exactly 32,768 bytes later: that distance does not
// exist (it would read as the end-of-block mark), so the repeat must be
// sent some other way.
std::vector<uint8_t> tooFarRepeat() {
  std::vector<uint8_t> v = randomBytes(32768 + 3000, 10);
  for (size_t i = 32768; i < v.size(); ++i) v[i] = v[i - 32768];
  return v;
}

// Random bytes, zeros, then the random bytes again 65,636 bytes after the
// first time: a match finder that keeps positions in 16 bits reads its slot
// for them back as a position 100 bytes back (inside the zeros, which touch
// no other slot), a candidate that must be compared, not trusted.
std::vector<uint8_t> wrappedRepeat() {
  const std::vector<uint8_t> r = randomBytes(5000, 14);
  std::vector<uint8_t> v = r;
  v.resize(65636, 0);
  v.insert(v.end(), r.begin(), r.end());
  return v;
}

// The start of this test program: real machine code.
std::vector<uint8_t> ownBinary(size_t n) {
  std::vector<uint8_t> v(n);
  FILE* f = std::fopen("/proc/self/exe", "rb");
  if (f == nullptr) return binary(n);
  v.resize(std::fread(v.data(), 1, n, f));
  std::fclose(f);
  return v;
}

struct Case {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"empty", {}});
  c.push_back({"one byte", {0x41}});
  c.push_back({"one zero", {0}});
  for (size_t n : {32767u, 32768u, 32769u}) {
    c.push_back({"text " + std::to_string(n), text(n)});
  }
  c.push_back({"zeros", std::vector<uint8_t>(100000, 0)});
  c.push_back({"run of one byte", std::vector<uint8_t>(70000, 0xAA)});
  c.push_back({"random", randomBytes(70000, 1)});
  c.push_back({"far repeat", farRepeat()});
  c.push_back({"repeat one byte too far", tooFarRepeat()});
  c.push_back({"repeat 65,636 bytes back", wrappedRepeat()});
  c.push_back({"own binary", ownBinary(300000)});
  c.push_back({"binary", binary(200000)});
  c.push_back({"large text", text(700000)});
  std::vector<uint8_t> mixed = randomBytes(40000, 2);
  const auto t = text(60000);
  mixed.insert(mixed.end(), t.begin(), t.end());
  mixed.insert(mixed.end(), 3000, 0);
  const auto b = binary(50000);
  mixed.insert(mixed.end(), b.begin(), b.end());
  c.push_back({"mixed", mixed});
  return c;
}

class RoundTrip : public testing::TestWithParam<int> {};

TEST_P(RoundTrip, EngineDecodesExactlyTheInput) {
  const int level = GetParam();
  for (const Case& c : cases()) {
    const std::vector<uint8_t> stream = encodeStream(c.data, level);
    std::vector<uint8_t> out;
    ASSERT_TRUE(decode(stream, out)) << c.name;
    ASSERT_EQ(out.size(), c.data.size()) << c.name;
    ASSERT_TRUE(out == c.data) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTrip, testing::Range(1, 10));

TEST(RoundTripStreaming, PieceSizesDoNotChangeTheStream) {
  // The fast and lazy levels get enough input to slide their buffer (past
  // 4 MB); the top level, slower, enough for two of its chunks.
  const struct {
    int level;
    size_t size;
  } cases[] = {{1, 4600000}, {2, 4600000}, {6, 4600000}, {9, 1200000}};
  for (const auto& c : cases) {
    std::vector<uint8_t> data = text(c.size);
    const std::vector<uint8_t> noise = randomBytes(200000, 12);
    std::copy(noise.begin(), noise.end(), data.begin() + static_cast<std::ptrdiff_t>(c.size / 3));
    const std::vector<uint8_t> whole = encodeStream(data, c.level);
    for (size_t piece : {size_t{65537}, size_t{4099}}) {
      std::vector<uint8_t> stream;
      StreamEncoder encoder(EncoderOptions{c.level}, [&](const uint8_t* bytes, size_t count) {
        stream.insert(stream.end(), bytes, bytes + count);
      });
      for (size_t at = 0; at < data.size(); at += piece) {
        encoder.write(data.data() + at, std::min(piece, data.size() - at));
      }
      encoder.finish();
      EXPECT_TRUE(stream == whole) << c.level << " " << piece;
    }
    std::vector<uint8_t> out;
    ASSERT_TRUE(decode(whole, out)) << c.level;
    EXPECT_TRUE(out == data) << c.level;
  }
}

TEST(RoundTripStreaming, NearOptimalLevelsSlideTheBuffer) {
  // Past 4 MB the buffer drops old input and the binary trees follow it.
  std::vector<uint8_t> data = text(4600000);
  const std::vector<uint8_t> noise = randomBytes(100000, 13);
  std::copy(noise.begin(), noise.end(), data.begin() + 4200000);
  std::vector<uint8_t> stream;
  StreamEncoder encoder(EncoderOptions{7}, [&](const uint8_t* bytes, size_t count) {
    stream.insert(stream.end(), bytes, bytes + count);
  });
  for (size_t at = 0; at < data.size(); at += 65537) {
    encoder.write(data.data() + at, std::min<size_t>(65537, data.size() - at));
  }
  encoder.finish();
  std::vector<uint8_t> out;
  ASSERT_TRUE(decode(stream, out));
  EXPECT_TRUE(out == data);
}

TEST(RoundTripStreaming, NothingFollowsTheEnd) {
  // Bytes written after `finish`, and a second `finish`, are ignored: the
  // stream already carries its end bit.
  const std::vector<uint8_t> data = text(5000);
  std::vector<uint8_t> stream;
  StreamEncoder encoder(EncoderOptions{6}, [&](const uint8_t* bytes, size_t count) {
    stream.insert(stream.end(), bytes, bytes + count);
  });
  encoder.write(data.data(), data.size());
  encoder.finish();
  encoder.write(data.data(), data.size());
  encoder.finish();
  EXPECT_TRUE(stream == encodeStream(data, 6));
}

TEST(RoundTripStreaming, LevelsOutsideTheRangeAreClamped) {
  const std::vector<uint8_t> data = text(20000);
  EXPECT_TRUE(encodeStream(data, 0) == encodeStream(data, 1));
  EXPECT_TRUE(encodeStream(data, -5) == encodeStream(data, 1));
  EXPECT_TRUE(encodeStream(data, 12) == encodeStream(data, 9));
}

TEST(RoundTripStreaming, SmallDeliveriesDecodeTheSame) {
  // The engine may be fed in any even-sized pieces.
  const std::vector<uint8_t> data = text(100000);
  const std::vector<uint8_t> stream = encodeStream(data, 6);
  std::vector<uint8_t> out;
  ASSERT_TRUE(decode(stream, out, 1000));
  EXPECT_TRUE(out == data);
}

TEST(RoundTripStreaming, StartsWithMatchesIntoTheZeroHistory) {
  // Leading zeros are one match reaching back into the 256 zero bytes.
  std::vector<uint8_t> data(256, 0);
  data.push_back(1);
  const std::vector<uint8_t> stream = encodeStream(data, 9);
  EXPECT_LT(stream.size(), 40u);
  std::vector<uint8_t> out;
  ASSERT_TRUE(decode(stream, out));
  EXPECT_TRUE(out == data);
}

TEST(Compression, RepeatAtTheLongestDistanceIsFound) {
  // 5,000 repeated random bytes cost next to nothing when the match at
  // distance 32,767 is used.
  const std::vector<uint8_t> data = farRepeat();
  for (int level = 1; level <= 9; ++level) {
    EXPECT_LT(encodeStream(data, level).size(), 32767u + 32767u / 100 + 200) << level;
  }
}

TEST(Compression, TextAndRunsShrinkRandomDataBarelyGrows) {
  const std::vector<uint8_t> t = text(200000);
  const std::vector<uint8_t> r = randomBytes(200000, 4);
  for (int level = 1; level <= 9; ++level) {
    EXPECT_LT(encodeStream(t, level).size(), t.size() / 4) << level;
    EXPECT_LT(encodeStream(std::vector<uint8_t>(200000, 7), level).size(), 1000u) << level;
    // A literal-only block costs about 8 bits a byte plus its tables.
    EXPECT_LT(encodeStream(r, level).size(), r.size() + r.size() / 100) << level;
  }
}

}  // namespace
}  // namespace sfx::pack
