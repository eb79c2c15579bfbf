// The code-table header is planned before it is written: zero runs are cut
// by a small shortest-path search over the pre-code's costs, and the
// pre-code's own length limit is chosen to minimise the header (lengths of 7
// and more cost extra bits in the header itself). Planning and writing share
// one plan, so the cost the block splitter sees is the cost actually paid.
#include "pack/encoder/CodeTableWriter.h"

#include <cassert>

#include "pack/encoder/CanonicalCodes.h"
#include "pack/encoder/CodeLengths.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {
namespace {

using Token = CodeTablePlan::Token;
using TablePlan = CodeTablePlan;
constexpr int kMaxTokens = CodeTablePlan::kMaxTokens;

constexpr uint32_t kRunExtraBits[3] = {0, 4, 9};

// Cuts a run of `run` zeros into pre-code symbols 0, 1 and 2 at the least
// cost, given the cost in bits of each of those three symbols.
void planZeroRun(int run, const uint32_t symbolBits[3], TablePlan& plan) {
  // best[r]: cheapest cost of r zeros; step[r]: the last piece's size.
  uint32_t best[kMaxTokens + 1];
  uint16_t step[kMaxTokens + 1];
  best[0] = 0;
  for (int r = 1; r <= run; ++r) {
    best[r] = best[r - 1] + symbolBits[0];
    step[r] = 1;
    for (int piece = 3; piece <= 18 && piece <= r; ++piece) {
      const uint32_t cost = best[r - piece] + symbolBits[1] + kRunExtraBits[1];
      if (cost < best[r]) best[r] = cost, step[r] = static_cast<uint16_t>(piece);
    }
  }
  // One long-run symbol covers any run of 20 to 531 zeros at one price, so
  // it is only ever worth using for the whole run.
  if (run >= 20 && symbolBits[2] + kRunExtraBits[2] < best[run]) {
    best[run] = symbolBits[2] + kRunExtraBits[2];
    step[run] = static_cast<uint16_t>(run);
  }
  // The pieces come out last first; their order does not matter, the sum does.
  for (int r = run; r > 0; r -= step[r]) {
    const int piece = step[r];
    Token t{0, 0};
    if (piece >= 20) t = {2, static_cast<uint16_t>(piece - 20)};
    else if (piece >= 3) t = {1, static_cast<uint16_t>(piece - 3)};
    plan.tokens[plan.tokenCount++] = t;
  }
}

void tokenize(const uint8_t* lengths, int sent, const uint32_t symbolBits[kPreCodeSymbols],
              TablePlan& plan) {
  plan.tokenCount = 0;
  for (int s = 0; s < sent;) {
    if (lengths[s] != 0) {
      plan.tokens[plan.tokenCount++] = {static_cast<uint8_t>(lengths[s] + 2), 0};
      ++s;
      continue;
    }
    int run = 0;
    while (s + run < sent && lengths[s + run] == 0) ++run;
    planZeroRun(run, symbolBits, plan);
    s += run;
  }
}

uint32_t headerBits(const uint8_t* preLengths) {
  int sentPre = kPreCodeSymbols;
  while (sentPre > 0 && preLengths[sentPre - 1] == 0) --sentPre;
  uint32_t bits = 5 + 9;
  for (int i = 0; i < sentPre; ++i) bits += preCodeLengthBits(preLengths[i]);
  return bits;
}

// Picks the pre-code for the planned tokens: the length limit with the least
// total of header and token bits.
void choosePreCode(TablePlan& plan) {
  uint32_t freq[kPreCodeSymbols] = {};
  uint32_t extraBits = 0;
  for (int i = 0; i < plan.tokenCount; ++i) {
    ++freq[plan.tokens[i].symbol];
    extraBits += plan.tokens[i].symbol < 3 ? kRunExtraBits[plan.tokens[i].symbol] : 0;
  }
  int used = 0;
  for (uint32_t f : freq) used += f != 0;
  int minLimit = 1;
  while ((1 << minLimit) < used) ++minLimit;
  // Limits above the unlimited code's longest length change nothing.
  uint8_t lengths[kPreCodeSymbols];
  buildCodeLengths(freq, kPreCodeSymbols, kMaxCodeLength, lengths);
  int maxLimit = 1;
  for (uint8_t l : lengths) maxLimit = l > maxLimit ? l : maxLimit;
  plan.bits = UINT32_MAX;
  // Below 7 a tighter limit saves no header bits and only costs code bits.
  const int lowest = minLimit > 7 ? minLimit : 7;
  for (int limit = maxLimit; limit >= lowest || limit == maxLimit; --limit) {
    if (limit != maxLimit) buildCodeLengths(freq, kPreCodeSymbols, limit, lengths);
    uint32_t bits = headerBits(lengths) + extraBits;
    for (int s = 0; s < kPreCodeSymbols; ++s) bits += freq[s] * lengths[s];
    if (bits < plan.bits) {
      plan.bits = bits;
      for (int s = 0; s < kPreCodeSymbols; ++s) plan.preLengths[s] = lengths[s];
    }
  }
}

}  // namespace

void planCodeTable(const uint8_t* lengths, int n, CodeTablePlan& plan) {
  assert(n >= 2 && n <= kMaxTokens);
  plan.symbols = n;
  int sent = n;
  while (sent > 0 && lengths[sent - 1] == 0) --sent;
  plan.sentSymbols = sent;
  // First pass with flat costs, then once more with the pre-code it gave.
  uint32_t symbolBits[kPreCodeSymbols];
  for (uint32_t& b : symbolBits) b = 4;
  tokenize(lengths, sent, symbolBits, plan);
  choosePreCode(plan);
  for (int s = 0; s < kPreCodeSymbols; ++s) {
    symbolBits[s] = plan.preLengths[s] != 0 ? plan.preLengths[s] : 8;
  }
  TablePlan second;
  second.symbols = n;
  second.sentSymbols = sent;
  tokenize(lengths, sent, symbolBits, second);
  choosePreCode(second);
  if (second.bits < plan.bits) plan = second;
}

uint32_t codeTableBits(const uint8_t* lengths, int n) {
  TablePlan plan;
  planCodeTable(lengths, n, plan);
  return plan.bits;
}

void writePreCodeLengths(BitWriter& out, const uint8_t* preLengths) {
  int sentPre = kPreCodeSymbols;
  while (sentPre > 0 && preLengths[sentPre - 1] == 0) --sentPre;
  out.putField(static_cast<uint32_t>(kPreCodeSymbols - sentPre), 5);
  for (int i = 0; i < sentPre; ++i) {
    const int length = preLengths[i];
    if (length < 7) {
      out.putField(static_cast<uint32_t>(length), 3);
    } else {
      out.putField(7, 3);
      for (int k = 7; k < length; ++k) out.putBit(1);
      out.putBit(0);
    }
  }
}

void writeCodeTable(BitWriter& out, const CodeTablePlan& plan) {
  writePreCodeLengths(out, plan.preLengths);
  out.putField(static_cast<uint32_t>(plan.symbols - plan.sentSymbols), 9);
  uint16_t codes[kPreCodeSymbols];
  assignCanonicalCodes(plan.preLengths, kPreCodeSymbols, codes);
  for (int i = 0; i < plan.tokenCount; ++i) {
    const Token& t = plan.tokens[i];
    out.putCode(codes[t.symbol], plan.preLengths[t.symbol]);
    if (t.symbol < 3) out.putField(t.extra, static_cast<int>(kRunExtraBits[t.symbol]));
  }
}

void writeCodeTable(BitWriter& out, const uint8_t* lengths, int n) {
  TablePlan plan;
  planCodeTable(lengths, n, plan);
  writeCodeTable(out, plan);
}

}  // namespace sfx::pack
