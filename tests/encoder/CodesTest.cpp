// Code lengths, canonical codes and the code-table header.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "encoder/BitReader.h"
#include "pack/encoder/BitWriter.h"
#include "pack/encoder/CanonicalCodes.h"
#include "pack/encoder/CodeLengths.h"
#include "pack/encoder/CodeTableWriter.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {
namespace {

// Kraft sum in units of 2^-16; a complete code sums to exactly 65,536.
uint64_t kraftSum(const std::vector<uint8_t>& lengths) {
  // Each used length l adds 2^(16 - l) and zero lengths add nothing, so lengths {1, 2, 2} sum to
  // 32,768 + 16,384 + 16,384 = 65,536.
  uint64_t sum = 0;
  for (uint8_t l : lengths) {
    if (l != 0) sum += uint64_t{1} << (16 - l);
  }
  return sum;
}

int usedSymbols(const std::vector<uint8_t>& lengths) {
  int used = 0;
  for (uint8_t l : lengths) used += l != 0;
  return used;
}

TEST(CanonicalCodes, RisingLengthThenFallingSymbol) {
  std::vector<uint8_t> lengths(50, 0);
  lengths[10] = 1;
  lengths[20] = 2;
  lengths[30] = 3;
  lengths[40] = 3;
  std::vector<uint16_t> codes(50);
  assignCanonicalCodes(lengths.data(), 50, codes.data());
  // Codes rise with length, and each length starts at the previous length's next code shifted
  // left: 0 for length 1, then (0 + 1) << 1 = 10, then (10 + 1) << 1 = 110. Within one length the
  // higher symbol comes first, so 40 gets 110 and 30 gets 111.
  EXPECT_EQ(codes[10], 0b0);
  EXPECT_EQ(codes[20], 0b10);
  EXPECT_EQ(codes[40], 0b110);
  EXPECT_EQ(codes[30], 0b111);

  // Two symbols of length 1: the higher one gets 0.
  std::vector<uint8_t> two = {1, 1};
  uint16_t twoCodes[2];
  assignCanonicalCodes(two.data(), 2, twoCodes);
  EXPECT_EQ(twoCodes[1], 0);
  EXPECT_EQ(twoCodes[0], 1);
}

TEST(CanonicalCodes, ReversedCodesAreSentMostSignificantBitFirst) {
  std::vector<uint8_t> lengths = {0, 1, 0, 3, 3, 2};
  std::vector<uint16_t> codes(6), reversed(6);
  assignCanonicalCodes(lengths.data(), 6, codes.data());
  assignReversedCodes(lengths.data(), 6, reversed.data());
  // Equal bytes show that writing the bit-reversed code with putField gives the same bits as
  // writing the canonical code with putCode. Unused symbols have no code and are skipped.
  for (int s = 0; s < 6; ++s) {
    if (lengths[s] == 0) continue;
    BitWriter direct, asField;
    direct.putCode(codes[s], lengths[s]);
    asField.putField(reversed[s], lengths[s]);
    EXPECT_EQ(direct.finish(), asField.finish()) << s;
  }
}

TEST(CodeLengths, SkewedFrequenciesAreLimitedTo16AndStayComplete) {
  // Fibonacci frequencies would give a plain Huffman code 40 levels deep.
  std::vector<uint32_t> freq(kMainSymbols, 0);
  uint32_t a = 1, b = 1;
  // Symbols 0, 3, ..., 117 get 1, 1, 2, 3, 5, .... The fortieth term, 102,334,155, still fits in
  // 32 bits, and the indices need kMainSymbols above 117.
  for (int s = 0; s < 40; ++s) {
    freq[s * 3] = a;
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  std::vector<uint8_t> lengths(kMainSymbols);
  buildCodeLengths(freq.data(), kMainSymbols, 16, lengths.data());
  for (int s = 0; s < kMainSymbols; ++s) {
    EXPECT_LE(lengths[s], 16);
    EXPECT_EQ(lengths[s] != 0, freq[s] != 0) << s;
  }
  // A sum of exactly 65,536 means the length-limited code is complete: no code word is left
  // unassigned.
  EXPECT_EQ(kraftSum(lengths), 65536u);
  // A more frequent symbol never gets a longer code.
  for (int a = 0; a < kMainSymbols; ++a) {
    for (int b = 0; b < kMainSymbols; ++b) {
      if (freq[a] > freq[b] && freq[b] != 0) EXPECT_LE(lengths[a], lengths[b]) << a << " " << b;
    }
  }
}

TEST(CodeLengths, OptimalForSmallCases) {
  const struct {
    std::vector<uint32_t> freq;
    int limit;
    std::vector<uint8_t> lengths;
  } cases[] = {
      {{1, 1, 2, 4}, 16, {3, 3, 2, 1}},
      {{1, 1, 2, 4}, 2, {2, 2, 2, 2}},
      {{5, 5, 5, 5, 5, 5, 5, 5}, 16, {3, 3, 3, 3, 3, 3, 3, 3}},
      {{0, 9, 0, 3, 3}, 16, {0, 1, 0, 2, 2}},
  };
  // With limit 2, four symbols can only form a complete code at length 2 each. In the last case
  // the two 3s merge into 6, which then merges with 9, giving lengths 1, 2, 2.
  for (const auto& c : cases) {
    std::vector<uint8_t> lengths(c.freq.size());
    buildCodeLengths(c.freq.data(), static_cast<int>(c.freq.size()), c.limit, lengths.data());
    EXPECT_EQ(lengths, c.lengths);
  }
}

TEST(CodeLengths, FewerThanTwoUsedSymbolsArePadded) {
  const struct {
    std::vector<uint32_t> freq;
    std::vector<uint8_t> lengths;
  } cases[] = {
      {{0, 0, 0, 0}, {1, 1, 0, 0}},
      {{0, 0, 7, 0}, {1, 0, 1, 0}},
      {{7, 0, 0, 0}, {1, 1, 0, 0}},
  };
  // A single used symbol is paired with the lowest unused index. With none used, symbols 0 and 1
  // both get length 1, so the code always has two words.
  for (const auto& c : cases) {
    std::vector<uint8_t> lengths(c.freq.size());
    buildCodeLengths(c.freq.data(), static_cast<int>(c.freq.size()), 16, lengths.data());
    EXPECT_EQ(lengths, c.lengths);
  }
}

TEST(CodeLengths, RandomFrequenciesGiveCompleteCodes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const int n = round % 2 ? kMainSymbols : kLengthSymbols;
    std::vector<uint32_t> freq(n);
    // A third of the draws are zero; the rest are small (0 to 4, zero included) or up to 99,999,
    // so both sparse and skewed tables occur.
    for (auto& f : freq) f = rng() % 3 == 0 ? 0 : (rng() % 2 ? rng() % 5 : rng() % 100000);
    std::vector<uint8_t> lengths(n);
    buildCodeLengths(freq.data(), n, 16, lengths.data());
    ASSERT_EQ(kraftSum(lengths), 65536u);
    ASSERT_GE(usedSymbols(lengths), 2);
  }
}

TEST(CodeTableHeader, LongPreCodeLengthsUseTheUnaryEscape) {
  const struct {
    uint8_t length;
    uint32_t bits;
  } cases[] = {{1, 3}, {6, 3}, {7, 4}, {8, 5}, {16, 13}};
  // Lengths 0 to 6 take three bits. From 7 on, the field holds 7, then one 1 bit per step above 7
  // and a closing 0, so length 16 costs 3 + 9 + 1 = 13.
  EXPECT_EQ(preCodeLengthBits(0), 3u);
  for (const auto& c : cases) {
    EXPECT_EQ(preCodeLengthBits(c.length), c.bits) << int{c.length};
    // Only symbol 0 is sent: T = 18, then its length.
    uint8_t pre[kPreCodeSymbols] = {c.length};
    BitWriter out;
    writePreCodeLengths(out, pre);
    const std::vector<uint8_t> bytes = out.finish();
    test::BitReader in(bytes);
    // T, in 5 bits, counts the trailing zero pre-code lengths; kPreCodeSymbols - T lengths follow
    // it.
    EXPECT_EQ(in.field(5), 18u);
    if (c.length < 7) {
      EXPECT_EQ(in.field(3), c.length);
    } else {
      EXPECT_EQ(in.field(3), 7u);
      for (int k = 7; k < c.length; ++k) EXPECT_EQ(in.bit(), 1u);
      EXPECT_EQ(in.bit(), 0u);
    }
    EXPECT_EQ(in.position(), 5 + c.bits);
  }
}

TEST(CodeTableHeader, TrailingZerosAreCountedNotSent) {
  // A length code with only lengths 3 and 4 used: Z = 252, then two lengths.
  std::vector<uint8_t> lengths(kLengthSymbols, 0);
  lengths[0] = 1;
  lengths[1] = 1;
  BitWriter out;
  writeCodeTable(out, lengths.data(), kLengthSymbols);
  const uint64_t bits = out.bitCount();
  EXPECT_EQ(bits, codeTableBits(lengths.data(), kLengthSymbols));
  const std::vector<uint8_t> bytes = out.finish();
  test::BitReader in(bytes);
  // The pre-code: only symbol 3 (length 1) is used, padded with symbol 0.
  const uint32_t t = in.field(5);
  uint8_t pre[kPreCodeSymbols] = {};
  for (uint32_t i = 0; i < kPreCodeSymbols - t; ++i) pre[i] = static_cast<uint8_t>(in.field(3));
  // Z, in 9 bits, counts the trailing unused symbols; only the first n - Z symbols are coded.
  EXPECT_EQ(in.field(9), static_cast<uint32_t>(kLengthSymbols - 2));
  uint16_t codes[kPreCodeSymbols];
  assignCanonicalCodes(pre, kPreCodeSymbols, codes);
  // Both used symbols have length 1 and are each sent as pre-code symbol 3 (length + 2).
  for (int i = 0; i < 2; ++i) EXPECT_EQ(in.code(pre[3]), codes[3]);
  EXPECT_EQ(in.position(), bits);
}

// Reads a code table back as the decoder would (pre-code, Z, run symbols).
std::vector<uint8_t> readTable(test::BitReader& in, int n) {
  // T and Z are clamped, so an out-of-range count cannot read past the pre-code or the table.
  const uint32_t t = std::min<uint32_t>(in.field(5), kPreCodeSymbols);
  uint8_t pre[kPreCodeSymbols] = {};
  for (uint32_t i = 0; i + t < kPreCodeSymbols; ++i) {
    uint32_t length = in.field(3);
    if (length == 7) {
      while (in.bit() == 1) ++length;
    }
    pre[i] = static_cast<uint8_t>(length);
  }
  uint16_t codes[kPreCodeSymbols];
  assignCanonicalCodes(pre, kPreCodeSymbols, codes);
  const int sent = n - static_cast<int>(std::min<uint32_t>(in.field(9), n));
  std::vector<uint8_t> lengths(n + 600, 0);
  for (int s = 0; s < sent;) {
    // Decode one pre-code symbol bit by bit.
    uint32_t code = 0;
    int k = -1;
    // Bits are taken most significant first, and the code grows until some symbol of that length
    // has it. Canonical codes are prefix-free, so the first hit is the symbol.
    for (int length = 1; length <= 16 && k < 0; ++length) {
      code = (code << 1) | in.bit();
      for (int sym = 0; sym < kPreCodeSymbols; ++sym) {
        if (pre[sym] == length && codes[sym] == code) k = sym;
      }
    }
    // If nothing matches within 16 bits, an empty vector is returned, which fails the caller's
    // comparison.
    if (k < 0) return {};
    // Symbol 0 skips one zero, 1 skips 3 to 18 (4 bits + 3), and 2 skips 20 to 531 (9 bits + 20);
    // any other k sets length k - 2. A run of 19 fits neither case and must be split.
    if (k == 0) s += 1;
    else if (k == 1) s += static_cast<int>(in.field(4)) + 3;
    else if (k == 2) s += static_cast<int>(in.field(9)) + 20;
    else lengths[s++] = static_cast<uint8_t>(k - 2);
  }
  lengths.resize(n);
  return lengths;
}

TEST(CodeTableHeader, ZeroRunsOfEverySizeReadBack) {
  // Used symbols separated by runs of 1, 2, 3, 18, 19 (no code of its own),
  // 20 and 150 unused ones, and trailing zeros.
  std::vector<uint8_t> lengths(kMainSymbols, 0);
  int s = 0;
  const int runs[] = {1, 2, 3, 18, 19, 20, 150};
  uint32_t freq[kMainSymbols] = {};
  // Used symbols land at 0, 2, 5, 9, 28, 48 and 69 with the listed runs between them, then 220
  // with frequency 1, so kMainSymbols must exceed 220.
  for (int run : runs) {
    freq[s] = 10 + static_cast<uint32_t>(s);
    s += run + 1;
  }
  freq[s] = 1;
  buildCodeLengths(freq, kMainSymbols, kMaxCodeLength, lengths.data());
  BitWriter out;
  writeCodeTable(out, lengths.data(), kMainSymbols);
  const uint64_t bits = out.bitCount();
  const std::vector<uint8_t> bytes = out.finish();
  test::BitReader in(bytes);
  EXPECT_EQ(readTable(in, kMainSymbols), lengths);
  EXPECT_EQ(in.position(), bits);
}

TEST(CodeTableHeader, RandomTablesReadBackAndCostWhatIsWritten) {
  std::mt19937 rng(3);
  for (int round = 0; round < 100; ++round) {
    const int n = round % 2 ? kMainSymbols : kLengthSymbols;
    std::vector<uint32_t> freq(n);
    const int density = 1 + round % 7;
    // A density of 1 to 7 in 8 sets how many symbols may be used; rng() % 1000 can still draw 0.
    for (auto& f : freq) f = static_cast<int>(rng() % 8) < density ? rng() % 1000 : 0;
    std::vector<uint8_t> lengths(n);
    buildCodeLengths(freq.data(), n, 16, lengths.data());
    BitWriter out;
    writeCodeTable(out, lengths.data(), n);
    ASSERT_EQ(out.bitCount(), codeTableBits(lengths.data(), n));
    const std::vector<uint8_t> bytes = out.finish();
    test::BitReader in(bytes);
    ASSERT_EQ(readTable(in, n), lengths);
  }
}

}  // namespace
}  // namespace sfx::pack
