// Bytes that lie outside the program's own data: the WorkSegment and the
// recovery check's parity block.
//
// On the host every block is in one address space and a FarBytes is a plain
// pointer, so the code below compiles to ordinary loads and stores. In the
// real-mode DOS build the program's code, data and stack fill one 64 KB
// segment, and each of those blocks is a segment of its own that a near
// pointer cannot reach: there a FarBytes is a segment and an offset, and
// every access goes through a segment register (FS) in a few lines of
// inline assembly. The core touches such bytes only through the operations
// of this file, which keeps that cost to the few places that need it: the
// engine's callbacks (readArchive, writeTempFile, splitBlock and the delta
// filter behind it), the stored method's chunks and the parity block.
//
// Offsets within one block stay below 65,536.
#pragma once

#include <stdint.h>

#include "platform/Bytes.h"
#include "platform/Platform.h"

namespace sfx {

#if defined(SFX86_DOS)

struct FarBytes {
  uint16_t offset;
  uint16_t segment;
};

inline FarBytes farAt(FarBytes p, uint32_t offset) {
  return FarBytes{static_cast<uint16_t>(p.offset + offset), p.segment};
}

inline uint8_t farGet(FarBytes p) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(p.segment), "r"(static_cast<uint32_t>(p.offset))
               : "memory");
  return value;
}

inline void farPut(FarBytes p, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(p.segment), "r"(static_cast<uint32_t>(p.offset)), "q"(value)
               : "memory");
}

inline uint32_t farGet32(FarBytes p) {
  uint32_t value;
  asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0"
               : "=r"(value)
               : "r"(p.segment), "r"(static_cast<uint32_t>(p.offset))
               : "memory");
  return value;
}

inline void farPut32(FarBytes p, uint32_t value) {
  asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%1)"
               :
               : "r"(p.segment), "r"(static_cast<uint32_t>(p.offset)), "r"(value)
               : "memory");
}

// The DOS platform's reads and writes straight into and out of far memory.
bool dosReadFar(FileHandle handle, FarBytes buffer, uint16_t count, uint16_t* done);
bool dosWriteFar(FileHandle handle, FarBytes buffer, uint16_t count, uint16_t* done);

inline bool farRead(Platform&, FileHandle handle, FarBytes buffer, uint16_t count, uint16_t* done) {
  return dosReadFar(handle, buffer, count, done);
}
inline bool farWrite(Platform&, FileHandle handle, FarBytes buffer, uint16_t count, uint16_t* done) {
  return dosWriteFar(handle, buffer, count, done);
}

// The DOS platform hands out its blocks as tokens that carry the segment in
// their upper 16 bits; they are never dereferenced as near pointers.
inline FarBytes farBlock(const void* token) {
  return FarBytes{0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(token) >> 16)};
}

inline void farFill(FarBytes p, uint8_t value, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) farPut(farAt(p, i), value);
}

#else

using FarBytes = uint8_t*;

inline FarBytes farAt(FarBytes p, uint32_t offset) { return p + offset; }
inline uint8_t farGet(FarBytes p) { return *p; }
inline void farPut(FarBytes p, uint8_t value) { *p = value; }
// Native-order words, as on DOS: every host this builds for is little-endian
// like the archive, and a plain copy lets the compiler widen the loops.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a little-endian host");
inline uint32_t farGet32(FarBytes p) {
  uint32_t value;
  copyBytes(&value, p, 4);
  return value;
}
inline void farPut32(FarBytes p, uint32_t value) { copyBytes(p, &value, 4); }

inline bool farRead(Platform& platform, FileHandle handle, FarBytes buffer, uint16_t count, uint16_t* done) {
  return platform.read(handle, buffer, count, done);
}
inline bool farWrite(Platform& platform, FileHandle handle, FarBytes buffer, uint16_t count,
                     uint16_t* done) {
  return platform.write(handle, buffer, count, done);
}

inline FarBytes farBlock(void* block) { return static_cast<uint8_t*>(block); }
inline void farFill(FarBytes p, uint8_t value, uint16_t count) { fillBytes(p, value, count); }

#endif

}  // namespace sfx
