// A block costs two code tables, so its codes and its size are computed from
// the same counts that decide where blocks are cut; the writer then only
// replays the items through the reversed canonical codes.
#include "pack/encoder/BlockWriter.h"

#include <algorithm>

#include "pack/encoder/CanonicalCodes.h"
#include "pack/encoder/CodeLengths.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace sfx::pack {

void SymbolCounts::add(const SymbolCounts& other) {
  for (int s = 0; s < kMainSymbols; ++s) main[s] += other.main[s];
  for (int s = 0; s < kLengthSymbols; ++s) length[s] += other.length[s];
  extraBits += other.extraBits;
}

void SymbolCounts::subtract(const SymbolCounts& other) {
  for (int s = 0; s < kMainSymbols; ++s) main[s] -= other.main[s];
  for (int s = 0; s < kLengthSymbols; ++s) length[s] -= other.length[s];
  extraBits -= other.extraBits;
}

namespace {

// Lengths for one code and its table's plan: the plain length-limited
// code, or with `search`, the limit (16 down to 9) that gives the fewest
// bits for symbols and table together; a tighter limit narrows the spread
// of lengths, which can make the table cheaper by more than the symbols
// lose. Returns the table's bits.
uint32_t chooseLengths(const uint32_t* frequencies, int n, bool search, uint8_t* lengths,
                       CodeTablePlan& plan) {
  buildCodeLengths(frequencies, n, kMaxCodeLength, lengths);
  planCodeTable(lengths, n, plan);
  if (!search) return plan.bits;
  auto dataBits = [&](const uint8_t* l) {
    uint64_t bits = 0;
    for (int s = 0; s < n; ++s) bits += uint64_t{frequencies[s]} * l[s];
    return bits;
  };
  int longest = 0;
  for (int s = 0; s < n; ++s) longest = lengths[s] > longest ? lengths[s] : longest;
  uint64_t bestBits = dataBits(lengths) + plan.bits;
  uint8_t trial[kMainSymbols];
  CodeTablePlan trialPlan;
  int used = 0;
  for (int s = 0; s < n; ++s) used += lengths[s] != 0;
  for (int limit = longest - 1; limit >= 9 && (1 << limit) >= used; --limit) {
    buildCodeLengths(frequencies, n, limit, trial);
    planCodeTable(trial, n, trialPlan);
    const uint64_t bits = dataBits(trial) + trialPlan.bits;
    if (bits >= bestBits) break;
    bestBits = bits;
    plan = trialPlan;
    for (int s = 0; s < n; ++s) lengths[s] = trial[s];
  }
  return plan.bits;
}

}  // namespace

void buildBlockCodes(const SymbolCounts& counts, BlockCodes& codes, bool searchLimits) {
  uint32_t main[kMainSymbols];
  for (int s = 0; s < kMainSymbols; ++s) main[s] = counts.main[s];
  ++main[kEndOfBlockSymbol];
  codes.tableBits =
      chooseLengths(main, kMainSymbols, searchLimits, codes.mainLengths, codes.mainTable) +
      chooseLengths(counts.length, kLengthSymbols, searchLimits, codes.lengthLengths,
                    codes.lengthTable);
  assignReversedCodes(codes.mainLengths, kMainSymbols, codes.mainCodes);
  assignReversedCodes(codes.lengthLengths, kLengthSymbols, codes.lengthCodes);
}

uint64_t blockBits(const SymbolCounts& counts, const BlockCodes& codes) {
  uint64_t bits = codes.tableBits + counts.extraBits;
  for (int s = 0; s < kMainSymbols; ++s) bits += uint64_t{counts.main[s]} * codes.mainLengths[s];
  for (int s = 0; s < kLengthSymbols; ++s) {
    bits += uint64_t{counts.length[s]} * codes.lengthLengths[s];
  }
  return bits + codes.mainLengths[kEndOfBlockSymbol] + 14 + 1;
}

uint64_t blockBits(const SymbolCounts& counts) {
  BlockCodes codes;
  buildBlockCodes(counts, codes);
  return blockBits(counts, codes);
}

namespace {

// One item at a time: a literal is a few instructions, a match a few more,
// and the branch between them is mispredicted often. The writer's state is
// copied into a local, which no stored byte can alias.
void writeItemsPlain(BitWriter::Burst& burstOut, const LzItem* items, size_t count,
                     const BlockCodes& codes) {
  BitWriter::Burst burst = burstOut;
  const uint8_t* const mainLengths = codes.mainLengths;
  const uint16_t* const mainCodes = codes.mainCodes;
  for (size_t i = 0; i < count; ++i) {
    const LzItem item = items[i];
    if (item.isLiteral()) {
      burst.put(mainCodes[item.distance], mainLengths[item.distance]);
    } else {
      const uint32_t slot = distanceSlotFlat(item.distance);
      const uint32_t extraBits = slotExtraBitsFlat(slot);
      const uint32_t extra = (item.distance - 1u) & ((1u << extraBits) - 1);
      // Main code and extra field together fit in 32 bits (16 + 14).
      const int codeLength = mainLengths[256 + slot];
      burst.put(mainCodes[256 + slot] | (extra << codeLength),
                codeLength + static_cast<int>(extraBits));
      const uint32_t lengthSymbol = item.length - kMinMatch;
      burst.put(codes.lengthCodes[lengthSymbol], codes.lengthLengths[lengthSymbol]);
    }
    burst.flush();
  }
  burstOut = burst;
}

#if defined(__x86_64__) && defined(__GNUC__)

// Four 64-bit lanes of head | tail << shift, from 32-bit lanes.
[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline __m256i joinLanes(__m128i head,
                                                                          __m128i tail,
                                                                          __m128i shift) {
  return _mm256_or_si256(
      _mm256_cvtepu32_epi64(head),
      _mm256_sllv_epi64(_mm256_cvtepu32_epi64(tail), _mm256_cvtepu32_epi64(shift)));
}

// Eight items at a time in vector lanes, with no branch: each item's whole
// bit string (main code, extra field, length code: at most 46 bits) and its
// size go to a small buffer, which a short scalar loop then appends. This
// halves the plain loop's time, most of which went to mispredicted
// branches. A literal's lane indexes the main table by its byte and the
// length table by its length, 0, whose entry is empty; a match's slot is
// the exponent of 2 * distance - 1 as a float (exact below 2^24).
[[gnu::target("avx2,bmi2")]] void writeItemsWide(BitWriter::Burst& burstOut, const LzItem* items,
                                                 size_t count, const BlockCodes& codes) {
  BitWriter::Burst burst = burstOut;
  // Main entries: code | code length << 16 | extra-field bits << 24.
  alignas(32) uint32_t mainEntry[kMainSymbols];
  for (int s = 0; s < kMainSymbols; ++s) {
    const uint32_t extraBits = s < 256 ? 0 : slotExtraBitsFlat(static_cast<uint32_t>(s - 256));
    mainEntry[s] = codes.mainCodes[s] | (uint32_t{codes.mainLengths[s]} << 16) | (extraBits << 24);
  }
  // Length entries, by match length: code | code length << 16.
  alignas(32) uint32_t lengthEntry[kMaxMatch + 1] = {};
  for (int s = 0; s < kLengthSymbols; ++s) {
    lengthEntry[s + kMinMatch] = codes.lengthCodes[s] | (uint32_t{codes.lengthLengths[s]} << 16);
  }
  const int* const mainTable = reinterpret_cast<const int*>(mainEntry);
  const int* const lengthTable = reinterpret_cast<const int*>(lengthEntry);
  constexpr size_t kBatch = 512;
  alignas(32) uint64_t values[kBatch];
  alignas(32) uint32_t sizes[kBatch];
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i one = _mm256_set1_epi32(1);
  // The exponent less 127 is the slot, and the main symbol is 256 + slot.
  const __m256i slotBias = _mm256_set1_epi32(256 - 127);
  for (size_t start = 0; start < count; start += kBatch) {
    const size_t n = std::min(count - start, kBatch);
    for (size_t j = 0; j < n; j += 8) {
      __m256i x;
      if (j + 8 <= n) {
        x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(items + start + j));
      } else {
        alignas(32) LzItem tail[8] = {};
        for (size_t k = 0; j + k < n; ++k) tail[k] = items[start + j + k];
        x = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
      }
      const __m256i length = _mm256_and_si256(x, low16);
      const __m256i distance = _mm256_srli_epi32(x, 16);
      const __m256i literal = _mm256_cmpeq_epi32(length, _mm256_setzero_si256());
      const __m256i odd = _mm256_sub_epi32(_mm256_add_epi32(distance, distance), one);
      const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(odd)), 23);
      const __m256i symbol =
          _mm256_blendv_epi8(_mm256_add_epi32(exponent, slotBias), distance, literal);
      const __m256i main = _mm256_i32gather_epi32(mainTable, symbol, 4);
      const __m256i lengthCode = _mm256_i32gather_epi32(lengthTable, length, 4);
      const __m256i codeLength =
          _mm256_and_si256(_mm256_srli_epi32(main, 16), _mm256_set1_epi32(0xFF));
      const __m256i extraBits = _mm256_srli_epi32(main, 24);
      const __m256i extraMask = _mm256_sub_epi32(_mm256_sllv_epi32(one, extraBits), one);
      const __m256i extra = _mm256_and_si256(_mm256_sub_epi32(distance, one), extraMask);
      // Main code and extra field fit in 32 bits; the length code goes
      // above them in 64-bit lanes, four at a time.
      const __m256i head =
          _mm256_or_si256(_mm256_and_si256(main, low16), _mm256_sllv_epi32(extra, codeLength));
      const __m256i headBits = _mm256_add_epi32(codeLength, extraBits);
      const __m256i tail = _mm256_and_si256(lengthCode, low16);
      _mm256_store_si256(reinterpret_cast<__m256i*>(sizes + j),
                         _mm256_add_epi32(headBits, _mm256_srli_epi32(lengthCode, 16)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(values + j),
                         joinLanes(_mm256_castsi256_si128(head), _mm256_castsi256_si128(tail),
                                   _mm256_castsi256_si128(headBits)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(values + j + 4),
                         joinLanes(_mm256_extracti128_si256(head, 1),
                                   _mm256_extracti128_si256(tail, 1),
                                   _mm256_extracti128_si256(headBits, 1)));
    }
    for (size_t k = 0; k < n; ++k) {
      burst.put64(values[k], sizes[k]);
      burst.flush();
    }
  }
  burstOut = burst;
}

}  // namespace

bool wideItemsAvailable() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return has;
}

#else

void writeItemsWide(BitWriter::Burst& burst, const LzItem* items, size_t count,
                    const BlockCodes& codes) {
  writeItemsPlain(burst, items, count, codes);
}

}  // namespace

bool wideItemsAvailable() { return false; }

#endif

void writeBlock(BitWriter& out, const LzItem* items, size_t count, const BlockCodes& codes,
                bool last, LoopPath path) {
  writeCodeTable(out, codes.mainTable);
  writeCodeTable(out, codes.lengthTable);
  // An item takes at most 16 + 14 + 16 bits, so one flush an item keeps
  // fewer than 56 bits pending.
  BitWriter::Burst burst = out.begin(count * 6);
  const bool wide = path == LoopPath::kWide || (path == LoopPath::kAuto && wideItemsAvailable());
  if (wide) {
    writeItemsWide(burst, items, count, codes);
  } else {
    writeItemsPlain(burst, items, count, codes);
  }
  out.end(burst);
  const int eobLength = codes.mainLengths[kEndOfBlockSymbol];
  out.putField(codes.mainCodes[kEndOfBlockSymbol] | (kEndOfBlockField << eobLength),
               eobLength + 14);
  out.putBit(last ? 1 : 0);
}

}  // namespace sfx::pack
