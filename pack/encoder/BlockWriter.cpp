// A block costs two code tables, so its codes and its size are computed from
// the same counts that decide where blocks are cut; the writer then only
// replays the items through the reversed canonical codes.
#include "pack/encoder/BlockWriter.h"

#include "pack/encoder/CanonicalCodes.h"
#include "pack/encoder/CodeLengths.h"
#include "pack/encoder/CodeTableWriter.h"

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

// Lengths for one code: the plain length-limited code, or with `search`, the
// limit (16 down to 9) that gives the fewest bits for symbols and table
// together; a tighter limit narrows the spread of lengths, which can make
// the table cheaper by more than the symbols lose.
uint32_t chooseLengths(const uint32_t* frequencies, int n, bool search, uint8_t* lengths) {
  buildCodeLengths(frequencies, n, kMaxCodeLength, lengths);
  uint32_t bestTable = codeTableBits(lengths, n);
  if (!search) return bestTable;
  auto dataBits = [&](const uint8_t* l) {
    uint64_t bits = 0;
    for (int s = 0; s < n; ++s) bits += uint64_t{frequencies[s]} * l[s];
    return bits;
  };
  int longest = 0;
  for (int s = 0; s < n; ++s) longest = lengths[s] > longest ? lengths[s] : longest;
  uint64_t bestBits = dataBits(lengths) + bestTable;
  uint8_t trial[kMainSymbols];
  int used = 0;
  for (int s = 0; s < n; ++s) used += lengths[s] != 0;
  for (int limit = longest - 1; limit >= 9 && (1 << limit) >= used; --limit) {
    buildCodeLengths(frequencies, n, limit, trial);
    const uint32_t table = codeTableBits(trial, n);
    const uint64_t bits = dataBits(trial) + table;
    if (bits >= bestBits) break;
    bestBits = bits;
    bestTable = table;
    for (int s = 0; s < n; ++s) lengths[s] = trial[s];
  }
  return bestTable;
}

}  // namespace

void buildBlockCodes(const SymbolCounts& counts, BlockCodes& codes, bool searchLimits) {
  uint32_t main[kMainSymbols];
  for (int s = 0; s < kMainSymbols; ++s) main[s] = counts.main[s];
  ++main[kEndOfBlockSymbol];
  codes.tableBits = chooseLengths(main, kMainSymbols, searchLimits, codes.mainLengths) +
                    chooseLengths(counts.length, kLengthSymbols, searchLimits, codes.lengthLengths);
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
  writeCodeTable(out, codes.mainLengths, kMainSymbols);
  writeCodeTable(out, codes.lengthLengths, kLengthSymbols);
  // An item takes at most 16 + 14 + 16 bits; a literal is sent as a main
  // code and an empty length field, so the loop has no branch on the kind
  // of item (which would be mispredicted half the time).
  BitWriter::Burst burst = out.begin(count * 6);
  for (size_t i = 0; i < count; ++i) {
    const LzItem item = items[i];
    const bool literal = item.isLiteral();
    const uint32_t slot = distanceSlot(literal ? 2u : item.distance);
    const uint32_t symbol = literal ? item.distance : 256 + slot;
    // Main code and extra field together fit in 32 bits (16 + 14).
    const int codeLength = codes.mainLengths[symbol];
    const uint32_t extra = literal ? 0 : slotExtraValue(item.distance, slot);
    const int extraBits = literal ? 0 : static_cast<int>(slotExtraBits(slot));
    burst.put(codes.mainCodes[symbol] | (extra << codeLength), codeLength + extraBits);
    const uint32_t lengthSymbol = literal ? 0 : item.length - kMinMatch;
    const int lengthBits = literal ? 0 : codes.lengthLengths[lengthSymbol];
    burst.put(literal ? 0 : codes.lengthCodes[lengthSymbol], lengthBits);
    burst.flush();
  }
  out.end(burst);
  const int eobLength = codes.mainLengths[kEndOfBlockSymbol];
  out.putField(codes.mainCodes[kEndOfBlockSymbol] | (kEndOfBlockField << eobLength),
               eobLength + 14);
  out.putBit(last ? 1 : 0);
}

}  // namespace sfx::pack
