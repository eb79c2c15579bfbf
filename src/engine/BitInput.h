// Bit input of the engine: the compressed stream's bits, bit 0 of each byte
// first, in a 64-bit buffer.
//
// The careful operations here load only delivered bytes (8 at a time while
// that many are left, else one at a time) and call ReadFn only when the bits
// they need are not in the buffer, so no bit beyond what ReadFn delivered is
// ever consumed: a stream that runs out is told apart exactly
// (`ensure` fails, `decodeSymbol` returns kNoSymbol). The block decoder's
// fast loop works on a copy of the same state and hands it back here before
// it leaves (see BlockDecoder.cpp).
#pragma once

#include <stdint.h>

#include "engine/CodeTable.h"
#include "engine/Engine.h"
#include "engine/WorkSegment.h"
#include "platform/Bytes.h"

namespace sfx {

struct BitInput {
  // Invariant: the next stream bit is bit 0 of `bits`; `count` (0 to 63) bits
  // are valid; every bit at or above `count` is 0 or the stream's own next
  // bit, so a lookup on a short buffer sees a prefix of the truth.
  uint64_t bits;
  uint32_t count;       // 0 to 63
  const uint8_t* next;  // next unread input byte
  const uint8_t* end;   // one past the last delivered byte
  uint8_t* buffer;      // the input buffer in the WorkSegment
  ReadFn read;
  bool ended;           // ReadFn reported the end; it is not asked again

  void start(uint8_t* inputBuffer, ReadFn reader) {
    bits = 0;
    count = 0;
    next = end = buffer = inputBuffer;
    read = reader;
    ended = false;
  }

  // Moves whole input bytes into the bit buffer: at least 56 valid bits
  // when 8 bytes are left to load (one wide load), else byte by byte up to
  // 56. The count stays below 64.
  void fill() {
    if (end - next >= 8) {
      uint64_t word;
      copyBytes(&word, next, 8);  // the stream is little-endian, like the host
      bits |= word << count;
      next += (63 - count) >> 3;
      count |= 56;
      return;
    }
    while (count <= 48 && next < end) {
      bits |= static_cast<uint64_t>(*next++) << count;
      count += 8;
    }
  }

  // Asks ReadFn for the next delivery; only when the buffer is used up.
  // False once the input has ended.
  bool readMore() {
    if (ended) return false;
    int16_t got = read.call(read.context, buffer, static_cast<uint16_t>(layout::kInputSize));
    if (got <= 0) {
      ended = true;
      next = end = buffer;
      return false;
    }
    uint32_t n = static_cast<uint32_t>(got);
    if (n > layout::kInputSize) n = layout::kInputSize;  // a reader that overstates
    next = buffer;
    end = buffer + n;
    return true;
  }

  // Makes at least n (up to 49) bits valid; false when the input ends first.
  bool ensure(uint32_t n) {
    for (;;) {
      fill();
      if (count >= n) return true;
      if (!readMore()) return false;
    }
  }

  void consume(uint32_t n) {
    bits >>= n;
    count -= n;
  }

  // getBits for n = 1 to 16; false when the stream ran out.
  bool getBits(uint32_t n, uint32_t& value) {
    if (!ensure(n)) return false;
    value = static_cast<uint32_t>(bits) & ((1u << n) - 1);
    consume(n);
    return true;
  }

  // The symbol whose code comes next, or kNoSymbol when the stream ran out
  // inside it.
  uint32_t decodeSymbol(const CodeEntry* table, uint32_t tableBits) {
    for (;;) {
      fill();
      uint32_t e = lookupEntry(table, bits, tableBits);
      uint32_t length = e & kEntryLengthMask;
      if (length <= count) {
        consume(length);
        return e >> kEntrySymbolShift;
      }
      // fill() stops short only at the end of the buffer.
      if (!readMore()) return kNoSymbol;
    }
  }
};

}  // namespace sfx
