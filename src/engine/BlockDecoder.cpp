// Block decoding: a fast loop for the bulk and a careful loop at the edges.
//
// The fast loop runs while the input buffer holds at least kFastInputMargin
// more bytes and the output position is below kFastOutputLimit. Then one
// wide load gives 56 or more bits, enough for any literal or whole match
// (16 + 14 + 16 bits), and no flush test that it passes can fire (they fire
// from 33,024 on), so it only has to keep the literal count of the current
// run (through runStart); it never calls ReadFn or WriteFn. Everything else
// (the output's first 256 bytes and the few hundred before each flush, the
// last bytes of each input delivery, a cut-off stream) goes through the
// careful loop, which never loads a byte that was not delivered, calls
// ReadFn only when it needs bits it does not have, and makes every flush
// test itself.
//
// Matches in the fast loop are copied in 8- or 16-byte pieces that may run
// past the match's end; the 32 bytes behind the end are saved before and
// put back after, since in a ring window they are history that later
// matches may read. Pieces are loaded before they are stored, so a source
// behind the window's wrap point (ahead of the destination) reads its bytes
// before the copy reaches them, exactly as a byte-by-byte copy would.
#include "engine/BlockDecoder.h"

#include "platform/Bytes.h"

namespace sfx {

namespace {

constexpr uint32_t kFastInputMargin = 16;  // two wide loads per pass
// A pass outputs at most 2 literals and a 256-byte match: it stays inside
// the window before its match and below the flush point after it.
constexpr uint32_t kFastOutputLimit = kWindowSize - 8;
constexpr uint32_t kEndOfBlockDistance = 32768;  // slot 15, extra field 0x3FFF
constexpr uint32_t kMainMask = (1u << kMainTableBits) - 1;

// Bytes a match copy may write past the match's end (32 - 3 at most).
constexpr uint32_t kCopyOvershoot = 32;

// For a distance from 2 to 7: a multiple of it that is at least 8.
inline uint32_t shortPeriod(uint32_t distance) { return distance >= 4 ? 2 * distance : 6 + distance; }

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  copyBytes(&v, p, 8);
  return v;  // the stream is little-endian, like the host
}

// Copies a match in the fast loop: pos < 32,768 - 6 and len <= 256, so the
// pieces and the saved tail stay inside the window and overflow area. Most
// matches are short: one pair of 16-byte pieces covers them without a loop.
inline void copyMatch(uint8_t* window, uint32_t pos, uint32_t distance, uint32_t length) {
  uint8_t* dst = window + pos;
  const uint8_t* src = window + ((pos - distance) & (kWindowSize - 1));  // behind the wrap point if need be
  uint8_t* const end = dst + length;
  uint8_t saved[kCopyOvershoot];
  copyBytes(saved, end, kCopyOvershoot);
  if (distance >= 16) {
    copyBytes(dst, src, 16);
    copyBytes(dst + 16, src + 16, 16);
    if (length > 32) {
      dst += 32;
      src += 32;
      do {
        copyBytes(dst, src, 16);
        dst += 16;
        src += 16;
      } while (dst < end);
    }
  } else if (distance >= 8) {
    do {
      copyBytes(dst, src, 8);
      dst += 8;
      src += 8;
    } while (dst < end);
  } else if (distance == 1) {
    const uint64_t v = 0x0101010101010101ull * src[0];
    do {
      copyBytes(dst, &v, 8);
      dst += 8;
    } while (dst < end);
  } else {
    // The first 8 bytes one by one (each may repeat one just written), then
    // pieces from a whole number of periods back.
    for (uint32_t i = 0; i < 8; ++i) dst[i] = src[i];
    dst += 8;
    src = dst - shortPeriod(distance);
    while (dst < end) {
      copyBytes(dst, src, 8);
      dst += 8;
      src += 8;
    }
  }
  copyBytes(end, saved, kCopyOvershoot);
}

// The fast loop; true when it met the end-of-block mark.
bool decodeFast(BitInput& in, WindowOutput& out, const BlockTables& tables) {
  const CodeEntry* const mainTable = tables.main;
  const CodeEntry* const lengthTable = tables.length;
  const DistanceSlot* const slots = tables.slots;
  uint8_t* const window = out.window;
  uint64_t bits = in.bits;
  uint32_t count = in.count;
  const uint8_t* next = in.next;
  const uint8_t* const end = in.end;
  uint32_t pos = out.pos;
  uint32_t runStart = out.runStart;
  bool endOfBlock = false;

// Only the low 6 bits of `count` are the number of valid bits: a code is
// consumed by subtracting its whole entry, whose higher bits (the symbol)
// are a multiple of 64.
// At least 56 valid bits; bits above them are the stream's own.
#define SFX_REFILL()                                  \
  do {                                                \
    bits |= load64(next) << (count & 63);             \
    next += 7 - ((count >> 3) & 7);                   \
    count |= 56;                                      \
  } while (0)
#define SFX_CONSUME(e)                 \
  do {                                 \
    bits >>= (e) & kEntryLengthMask;   \
    count -= (e);                      \
  } while (0)

  // Entered with at least kFastInputMargin bytes left, so this lies inside
  // the delivery.
  const uint8_t* const inputLimit = end - kFastInputMargin;
  while (next <= inputLimit && pos < kFastOutputLimit) {
    SFX_REFILL();
    uint32_t e = mainTable[bits & kMainMask];
    if (e < kFirstMatchEntry) {
      // Up to three literals from one refill (16 bits each at most); each
      // next lookup is issued before the byte is stored.
      SFX_CONSUME(e);
      uint32_t literal = e >> kEntrySymbolShift;
      e = mainTable[bits & kMainMask];
      window[pos++] = static_cast<uint8_t>(literal);
      if (e < kFirstMatchEntry) {
        SFX_CONSUME(e);
        literal = e >> kEntrySymbolShift;
        e = mainTable[bits & kMainMask];
        window[pos++] = static_cast<uint8_t>(literal);
        if (e < kFirstMatchEntry) {
          SFX_CONSUME(e);
          window[pos++] = static_cast<uint8_t>(e >> kEntrySymbolShift);
          continue;
        }
      }
      // 24 or more bits are left, so `e` stays right across the refill.
      SFX_REFILL();
    }
    if (__builtin_expect(e & kPointerFlag, 0)) {
      // A code longer than the first level: a literal or a match.
      e = lookupEntry(mainTable, bits, kMainTableBits);
      if (e < kFirstMatchEntry) {
        SFX_CONSUME(e);
        window[pos++] = static_cast<uint8_t>(e >> kEntrySymbolShift);
        continue;
      }
    }
    SFX_CONSUME(e);
    const DistanceSlot& slot = slots[(e >> kEntrySymbolShift) - 256];
    const uint32_t distance = slot.base + (static_cast<uint32_t>(bits) & slot.mask);
    SFX_CONSUME(slot.extraBits);
    if (__builtin_expect(distance == kEndOfBlockDistance, 0)) {
      endOfBlock = true;
      break;
    }
    const uint32_t le = lookupEntry(lengthTable, bits, kMainTableBits);
    SFX_CONSUME(le);
    const uint32_t length = (le >> kEntrySymbolShift) + 3;
    copyMatch(window, pos, distance, length);
    pos += length;
    runStart = pos;
  }
#undef SFX_REFILL
#undef SFX_CONSUME

  count &= 63;
  in.bits = bits & ((uint64_t{1} << count) - 1);
  in.count = count;
  in.next = next;
  out.pos = pos;
  out.runStart = runStart;
  return endOfBlock;
}

}  // namespace

void initDistanceSlots(DistanceSlot* slots) {
  slots[0] = DistanceSlot{1, 0, 0};
  for (uint32_t s = 1; s < kDistanceSlots; ++s) {
    const uint32_t extraBits = s - 1;
    slots[s] = DistanceSlot{static_cast<uint16_t>((1u << extraBits) + 1),
                            static_cast<uint16_t>((1u << extraBits) - 1), extraBits};
  }
}

BlockEnd decodeBlockSymbols(BitInput& in, WindowOutput& out, const BlockTables& tables) {
  uint8_t* const window = out.window;
  for (;;) {
    if (in.end - in.next >= static_cast<int32_t>(kFastInputMargin) && out.pos < kFastOutputLimit &&
        decodeFast(in, out, tables))
      return BlockEnd::kEndOfBlock;

    // One literal or match, read completely before anything is output.
    const uint32_t symbol = in.decodeSymbol(tables.main, kMainTableBits);
    if (symbol == kNoSymbol) return BlockEnd::kTruncated;
    if (symbol < 256) {
      window[out.pos++] = static_cast<uint8_t>(symbol);
      if (((out.pos - out.runStart) & 3) == 0 && !out.flushTest()) return BlockEnd::kStop;
      continue;
    }
    const DistanceSlot& slot = tables.slots[symbol - 256];
    uint32_t distance = slot.base;
    if (slot.extraBits != 0) {
      uint32_t extra = 0;
      if (!in.getBits(slot.extraBits, extra)) return BlockEnd::kTruncated;
      distance += extra;
      if (distance == kEndOfBlockDistance) return BlockEnd::kEndOfBlock;
    }
    const uint32_t lengthSymbol = in.decodeSymbol(tables.length, kMainTableBits);
    if (lengthSymbol == kNoSymbol) return BlockEnd::kTruncated;
    const uint32_t length = lengthSymbol + 3;
    // Byte by byte: a distance below the length repeats the last bytes.
    uint32_t from = out.pos >= distance ? out.pos - distance : out.pos + kWindowSize - distance;
    for (uint32_t i = 0; i < length; ++i) window[out.pos++] = window[from++];
    if (!out.flushTest()) return BlockEnd::kStop;
  }
}

}  // namespace sfx
