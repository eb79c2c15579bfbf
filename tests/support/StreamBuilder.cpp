// Stream crafting for tests; see StreamBuilder.h.
#include "support/StreamBuilder.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace sfx::test {

namespace {

// useMainCode and useLengthCode size their code tables to the first two counts; planTable trims
// the 19 pre-code lengths.
constexpr uint32_t kMainSymbols = 272;
constexpr uint32_t kLengthSymbols = 254;
constexpr uint32_t kPreCodeSymbols = 19;

// Lengths for a complete code over `used` (at least two symbols), as even
// as a complete code allows.
std::vector<uint8_t> balancedLengths(std::vector<uint32_t> used, size_t n) {
  // A complete code needs at least two symbols, so the lowest unused symbols fill in: {5} becomes
  // {0, 5}.
  for (uint32_t s = 0; used.size() < 2 && s < n; ++s)
    if (std::find(used.begin(), used.end(), s) == used.end()) used.push_back(s);
  std::sort(used.begin(), used.end());
  // k is the smallest exponent with 2^k >= the symbol count. With 5 symbols, k = 3 and shorter =
  // 3, giving three 2-bit and two 3-bit codes: 3/4 + 2/8 = 1, a complete code.
  int k = 0;
  while ((size_t{1} << k) < used.size()) ++k;
  const size_t shorter = (size_t{1} << k) - used.size();
  std::vector<uint8_t> lengths(n, 0);
  // After sorting, the lowest symbols get the shorter lengths.
  for (size_t i = 0; i < used.size(); ++i) lengths[used[i]] = static_cast<uint8_t>(i < shorter ? k - 1 : k);
  return lengths;
}

}  // namespace

std::vector<Code> canonicalCodes(const std::vector<uint8_t>& lengths) {
  // Only lengths 1 to 16 get a code; every other symbol keeps length 0.
  std::vector<uint32_t> order;
  for (uint32_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] >= 1 && lengths[s] <= 16) order.push_back(s);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return lengths[a] != lengths[b] ? lengths[a] < lengths[b] : a > b;
  });
  std::vector<Code> codes(lengths.size());
  uint32_t code = 0;
  int previous = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const int len = lengths[order[i]];
    // Each code is the previous one plus one, shifted left by the rise in length: lengths {1, 2,
    // 2} for symbols 0 to 2 give codes 0, 11 and 10.
    if (i > 0) code = (code + 1) << (len - previous);
    previous = len;
    codes[order[i]] = Code{code, len};
  }
  return codes;
}

TableSpec planTable(const std::vector<uint8_t>& lengths, bool useRuns) {
  TableSpec plan;
  // Trailing zero lengths are not sent; their count goes into z.
  size_t last = lengths.size();
  while (last > 0 && lengths[last - 1] == 0) --last;
  plan.z = static_cast<uint32_t>(lengths.size() - last);
  for (size_t i = 0; i < last;) {
    if (lengths[i] != 0) {
      // A used length L is sent as pre-code symbol L + 2, so symbols 0 to 2 stay free for zeros.
      plan.ops.push_back({static_cast<uint8_t>(lengths[i] + 2), 0});
      ++i;
      continue;
    }
    size_t run = 0;
    while (i + run < last && lengths[i + run] == 0) ++run;
    i += run;
    while (run > 0) {
      // Symbol 2 covers 20 to 531 zeros and symbol 1 covers 3 to 18, each extra field holding the
      // count minus that minimum; a run of 19 becomes symbol 1 with extra 15, then one symbol 0.
      if (useRuns && run >= 20) {
        const size_t r = std::min<size_t>(run, 531);
        plan.ops.push_back({2, static_cast<uint16_t>(r - 20)});
        run -= r;
      } else if (useRuns && run >= 3) {
        const size_t r = std::min<size_t>(run, 18);
        plan.ops.push_back({1, static_cast<uint16_t>(r - 3)});
        run -= r;
      } else {
        plan.ops.push_back({0, 0});
        --run;
      }
    }
  }
  std::vector<uint32_t> used;
  for (const PreCodeOp& op : plan.ops)
    if (std::find(used.begin(), used.end(), op.symbol) == used.end()) used.push_back(op.symbol);
  // The pre-code is a balanced complete code over the symbols the ops use; its trailing unused
  // lengths are cut, and their count becomes t.
  const std::vector<uint8_t> pre = balancedLengths(used, kPreCodeSymbols);
  size_t sent = kPreCodeSymbols;
  while (sent > 0 && pre[sent - 1] == 0) --sent;
  plan.t = static_cast<uint32_t>(kPreCodeSymbols - sent);
  plan.preLengths.assign(pre.begin(), pre.begin() + sent);
  return plan;
}

StreamBuilder& StreamBuilder::field(uint32_t value, int bits) {
  writer_.putField(value, bits);
  return *this;
}

StreamBuilder& StreamBuilder::table(const TableSpec& plan) {
  field(plan.t, 5);
  for (uint32_t x : plan.preLengths) {
    // Lengths below 7 take a 3-bit field; 9 is sent as the field 7, then two 1 bits and a closing
    // 0 bit.
    if (x < 7) {
      field(x, 3);
      continue;
    }
    field(7, 3);
    for (uint32_t i = 7; i < x; ++i) field(1, 1);
    field(0, 1);
  }
  // With preCodeForOps set, a test can send one pre-code and code the ops with another; otherwise
  // the sent lengths are padded to 19 with zeros and capped at 255 to fit a byte.
  std::vector<uint8_t> pre = plan.preCodeForOps;
  if (pre.empty()) {
    pre.assign(kPreCodeSymbols, 0);
    for (size_t i = 0; i < plan.preLengths.size() && i < kPreCodeSymbols; ++i)
      pre[i] = static_cast<uint8_t>(std::min<uint32_t>(plan.preLengths[i], 255));
  }
  const std::vector<Code> codes = canonicalCodes(pre);
  field(plan.z, 9);
  for (const PreCodeOp& op : plan.ops) {
    const Code& c = codes.at(op.symbol);
    // An op whose symbol has no code in this pre-code throws instead of being skipped without a
    // trace.
    if (c.length == 0) throw std::logic_error("pre-code symbol without a code");
    writer_.putCode(c.bits, c.length);
    if (op.symbol == 1) field(op.extra, 4);
    if (op.symbol == 2) field(op.extra, 9);
  }
  return *this;
}

StreamBuilder& StreamBuilder::mainCode(const std::vector<uint8_t>& lengths) {
  table(planTable(lengths));
  return useMainCode(lengths);
}

StreamBuilder& StreamBuilder::lengthCode(const std::vector<uint8_t>& lengths) {
  table(planTable(lengths));
  return useLengthCode(lengths);
}

StreamBuilder& StreamBuilder::useMainCode(const std::vector<uint8_t>& lengths) {
  mainCodes_ = canonicalCodes(lengths);
  // canonicalCodes returns one entry per given length; resizing to 272 lets at() accept any main
  // symbol, and the ones without a code then show length 0.
  mainCodes_.resize(kMainSymbols);
  return *this;
}

StreamBuilder& StreamBuilder::useLengthCode(const std::vector<uint8_t>& lengths) {
  lengthCodes_ = canonicalCodes(lengths);
  lengthCodes_.resize(kLengthSymbols);
  return *this;
}

StreamBuilder& StreamBuilder::mainSymbol(uint32_t symbol) {
  const Code& c = mainCodes_.at(symbol);
  if (c.length == 0) throw std::logic_error("main-code symbol without a code");
  writer_.putCode(c.bits, c.length);
  return *this;
}

StreamBuilder& StreamBuilder::lengthSymbol(uint32_t symbol) {
  const Code& c = lengthCodes_.at(symbol);
  if (c.length == 0) throw std::logic_error("length-code symbol without a code");
  writer_.putCode(c.bits, c.length);
  return *this;
}

StreamBuilder& StreamBuilder::literals(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) literal(b);
  return *this;
}

void distanceSlot(uint32_t distance, uint32_t& slot, uint32_t& extra, int& extraBits) {
  if (distance < 1 || distance > 32768) throw std::logic_error("distance out of range");
  // Distances 1 and 2 are slots 0 and 1, with no extra bits.
  if (distance <= 2) {
    slot = distance - 1;
    extra = 0;
    extraBits = 0;
    return;
  }
  int top = 0;  // floor(log2(distance - 1))
  while ((uint32_t{2} << top) <= distance - 1) ++top;
  // Distance 5 gives top 2, slot 3 and extra 0; distance 8 gives slot 3 and extra 3, the last
  // distance in that slot.
  slot = static_cast<uint32_t>(top) + 1;
  extraBits = top;
  extra = distance - (uint32_t{1} << top) - 1;
}

StreamBuilder& StreamBuilder::match(uint32_t distance, uint32_t length) {
  if (length < 3 || length > 256) throw std::logic_error("length out of range");
  uint32_t slot = 0;
  uint32_t extra = 0;
  int extraBits = 0;
  distanceSlot(distance, slot, extra, extraBits);
  // Main symbol 256 + slot, then the extra bits, then length symbol length - 3, so length 3 is
  // symbol 0 and 256 is symbol 253.
  mainSymbol(256 + slot);
  field(extra, extraBits);
  return lengthSymbol(length - 3);
}

StreamBuilder& StreamBuilder::endOfBlock() {
  // Symbol 271 is 256 + 15, the last distance slot.
  mainSymbol(271);
  return field(0x3FFF, 14);
}

std::vector<uint8_t> StreamBuilder::finish() { return writer_.finish(); }

std::vector<uint8_t> literalOnlyMainLengths() {
  std::vector<uint8_t> lengths(kMainSymbols, 0);
  // Symbols 0 to 254 get 8 bits, and 255 and 271 get 9: 255/256 + 2/512 = 1, a complete code.
  for (int b = 0; b < 255; ++b) lengths[b] = 8;
  lengths[255] = 9;
  lengths[271] = 9;
  return lengths;
}

std::vector<uint8_t> minimalLengthLengths() {
  std::vector<uint8_t> lengths(kLengthSymbols, 0);
  // Two 1-bit symbols are the smallest complete code, so the table is valid although no match uses
  // it.
  lengths[0] = 1;
  lengths[1] = 1;
  return lengths;
}

std::vector<uint8_t> literalOnlyStream(const std::vector<uint8_t>& bytes, size_t maxBlockBytes) {
  // 0 means a single block of all bytes; with no bytes the do loop still runs once and writes one
  // empty block.
  if (maxBlockBytes == 0) maxBlockBytes = bytes.size() == 0 ? 1 : bytes.size();
  const std::vector<uint8_t> mainLengths = literalOnlyMainLengths();
  const std::vector<uint8_t> lengthLengths = minimalLengthLengths();
  StreamBuilder s;
  s.startBit(0);
  size_t at = 0;
  do {
    const size_t n = std::min(maxBlockBytes, bytes.size() - at);
    // Every block carries its own two tables ahead of its literals.
    s.mainCode(mainLengths).lengthCode(lengthLengths);
    for (size_t i = 0; i < n; ++i) s.literal(bytes[at + i]);
    at += n;
    // The end bit is 1 only on the block that reaches the last byte.
    s.endOfBlock().endBit(at == bytes.size() ? 1 : 0);
  } while (at < bytes.size());
  return s.finish();
}

}  // namespace sfx::test
