// A block costs two code tables, so its codes and its size are computed from
// the same counts that decide where blocks are cut; the writer then only
// replays the items through the reversed canonical codes.
#include "pack/encoder/BlockWriter.h"

#include "pack/encoder/CanonicalCodes.h"
#include "pack/encoder/CodeLengths.h"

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

void writeBlock(BitWriter& out, const LzItem* items, size_t count, const BlockCodes& codes,
                bool last) {
  writeCodeTable(out, codes.mainTable);
  writeCodeTable(out, codes.lengthTable);
  // An item takes at most 16 + 14 + 16 bits, so one flush an item keeps
  // fewer than 56 bits pending. The branch on the kind of item is the
  // loop's one hard-to-predict branch: a match's slot and extra field are
  // computed without one.
  const uint8_t* const mainLengths = codes.mainLengths;
  const uint16_t* const mainCodes = codes.mainCodes;
  BitWriter::Burst burst = out.begin(count * 6);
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
  out.end(burst);
  const int eobLength = codes.mainLengths[kEndOfBlockSymbol];
  out.putField(codes.mainCodes[kEndOfBlockSymbol] | (kEndOfBlockField << eobLength),
               eobLength + 14);
  out.putBit(last ? 1 : 0);
}

}  // namespace sfx::pack
