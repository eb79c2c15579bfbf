// DOS services by INT 21h, the keyboard by INT 16h, video by INT 10h, the
// VGA by its ports and the VESA BIOS by INT 10h/4Fxxh.
//
// Every call keeps DS = ES = the program's segment, as the compiler's code
// expects, except the few that reach another segment (far reads and writes,
// the environment, video memory), which set ES or DS for the one instruction
// that needs it and put it back. Results come back in registers and the
// carry flag, which the asm statements hand out through flag outputs.
#include "platform/dos/DosPlatform.h"

#include "engine/WorkSegment.h"
#include "platform/FarBytes.h"

extern "C" char __memory_end[];  // the program's last byte + 1 (linker)

namespace sfx {

namespace {

constexpr uint16_t kWorkSegmentParagraphs = 0x1000;
constexpr FileHandle kStandardOutput = 1;

uint16_t programSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

uint16_t nearOffset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// A block of memory is handed to the core as a token with its segment in
// the upper half (FarBytes.h); it is never used as a near pointer.
void* blockToken(uint16_t segment) { return reinterpret_cast<void*>(static_cast<uintptr_t>(segment) << 16); }

// INT 21h with AX and DX set; false when DOS reports failure (carry).
bool dosCall(uint16_t* ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  bool failed;
  asm volatile("int $0x21" : "+a"(*ax), "=@ccc"(failed), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
  return !failed;
}

// INT 10h; some BIOSes do not keep BP, SI or DI.
void videoCall(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  asm volatile("pushl %%ebp\n\tpushl %%esi\n\tpushl %%edi\n\tint $0x10\n\tpopl %%edi\n\tpopl %%esi\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "cc", "memory");
}

}  // namespace

namespace {

// INT 21h read (3Fh) or write (40h) with DS:DX pointing into another
// segment, for the one instruction.
bool farTransfer(uint16_t function, FileHandle handle, FarBytes buffer, uint16_t count, uint16_t* done) {
  uint16_t ax = static_cast<uint16_t>(function << 8);
  bool failed;
  asm volatile("pushw %%ds\n\tmovw %w[segment], %%ds\n\tint $0x21\n\tpopw %%ds"
               : "+a"(ax), "=@ccc"(failed)
               : "b"(handle), "c"(count), "d"(buffer.offset), [segment] "S"(buffer.segment)
               : "memory");
  *done = failed ? 0 : ax;
  return !failed;
}

}  // namespace

bool dosReadFar(FileHandle handle, FarBytes buffer, uint16_t count, uint16_t* done) {
  return farTransfer(0x3F, handle, buffer, count, done);
}

bool dosWriteFar(FileHandle handle, FarBytes buffer, uint16_t count, uint16_t* done) {
  return farTransfer(0x40, handle, buffer, count, done);
}

bool DosPlatform::open(const char* path, OpenMode mode, FileHandle* handle) {
  uint16_t ax = mode == OpenMode::kReadWrite ? 0x3D02 : 0x3D00;
  if (!dosCall(&ax, 0, 0, nearOffset(path))) return false;
  *handle = static_cast<FileHandle>(ax);
  return true;
}

bool DosPlatform::create(const char* path, uint8_t attributes, FileHandle* handle) {
  uint16_t ax = 0x3C00;
  if (!dosCall(&ax, 0, attributes, nearOffset(path))) return false;
  *handle = static_cast<FileHandle>(ax);
  return true;
}

bool DosPlatform::read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
  uint16_t ax = 0x3F00;
  const bool ok = dosCall(&ax, static_cast<uint16_t>(handle), count, nearOffset(buffer));
  *done = ok ? ax : 0;
  return ok;
}

bool DosPlatform::write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
  uint16_t ax = 0x4000;
  const bool ok = dosCall(&ax, static_cast<uint16_t>(handle), count, nearOffset(buffer));
  *done = ok ? ax : 0;
  return ok;
}

bool DosPlatform::seek(FileHandle handle, int32_t offset, SeekFrom from, uint32_t* position) {
  uint16_t ax = static_cast<uint16_t>(0x4200 | static_cast<uint8_t>(from));
  uint16_t dx = static_cast<uint16_t>(offset);
  bool failed;
  asm volatile("int $0x21"
               : "+a"(ax), "=@ccc"(failed), "+d"(dx)
               : "b"(handle), "c"(static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16))
               : "memory");
  if (failed) return false;
  *position = (static_cast<uint32_t>(dx) << 16) | ax;
  return true;
}

void DosPlatform::close(FileHandle handle) {
  uint16_t ax = 0x3E00;
  dosCall(&ax, static_cast<uint16_t>(handle), 0, 0);
}

void DosPlatform::remove(const char* path) {
  uint16_t ax = 0x4100;
  dosCall(&ax, 0, 0, nearOffset(path));
}

bool DosPlatform::makeDirectory(const char* path) {
  uint16_t ax = 0x3900;
  return dosCall(&ax, 0, 0, nearOffset(path));
}

bool DosPlatform::setAttributes(const char* path, uint8_t attributes) {
  uint16_t ax = 0x4301;
  return dosCall(&ax, 0, attributes, nearOffset(path));
}

bool DosPlatform::getAttributes(const char* path, uint8_t* attributes) {
  uint16_t ax = 0x4300;
  uint16_t cx = 0;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed), "+c"(cx) : "d"(nearOffset(path)) : "memory");
  if (failed) return false;
  *attributes = static_cast<uint8_t>(cx);
  return true;
}

bool DosPlatform::setFileTime(FileHandle handle, uint16_t time, uint16_t date) {
  uint16_t ax = 0x5701;
  return dosCall(&ax, static_cast<uint16_t>(handle), time, date);
}

// The core asks for the size of the plan it was written against; this
// build knows what it really needs: its image, fixed data and stack, as the
// linker laid them out.
bool DosPlatform::resizeProgramBlock(uint16_t) {
  uint16_t paragraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__memory_end) + 15) >> 4);
  uint16_t ax = 0x4A00;
  bool failed;
  asm volatile("pushw %%es\n\tmovw %w[segment], %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax), "=@ccc"(failed), "+b"(paragraphs)
               : [segment] "S"(programSegment())
               : "memory");
  return !failed;
}

WorkSegment* DosPlatform::allocateWorkSegment() {
  uint16_t ax = 0x4800;
  if (!dosCall(&ax, kWorkSegmentParagraphs, 0, 0)) return nullptr;
  return static_cast<WorkSegment*>(blockToken(ax));
}

void* DosPlatform::allocateBlock(uint32_t bytes) {
  if (bytes == 0 || bytes > 0xFFFF0) return nullptr;
  uint16_t ax = 0x4800;
  if (!dosCall(&ax, static_cast<uint16_t>((bytes + 15) >> 4), 0, 0)) return nullptr;
  return blockToken(ax);
}

void DosPlatform::freeBlock(void* block) {
  const uint16_t segment = farBlock(block).segment;
  if (segment == 0) return;
  uint16_t ax = 0x4900;
  asm volatile("pushw %%es\n\tmovw %w[segment], %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax)
               : [segment] "S"(segment)
               : "cc", "memory");
}

const uint8_t* DosPlatform::environmentBlock(uint16_t* size) {
  // The environment's segment is at offset 2Ch of the program prefix, which
  // starts the program's own segment.
  uint16_t segment;
  asm volatile("movw 0x2C, %0" : "=r"(segment));
  const FarBytes env{0, segment};
  uint16_t at = 0;
  // Skip the name=value strings up to the empty one (32 KB at most).
  while (at < 0x8000 && farGet(farAt(env, at)) != 0) {
    while (at < 0x8000 && farGet(farAt(env, at)) != 0) ++at;
    ++at;
  }
  uint16_t n = 0;
  if (at < 0x8000 && segment != 0) {
    at = static_cast<uint16_t>(at + 3);  // the empty string's zero and the count
    while (n < sizeof(environment_) - 4 && farGet(farAt(env, at + n)) != 0) {
      environment_[3 + n] = farGet(farAt(env, at + n));
      ++n;
    }
  }
  environment_[0] = 0;
  environment_[1] = 1;
  environment_[2] = 0;
  environment_[3 + n] = 0;
  *size = static_cast<uint16_t>(3 + n + 1);
  return environment_;
}

void DosPlatform::consoleWrite(const uint8_t* bytes, uint16_t count) {
  uint16_t done;
  write(kStandardOutput, bytes, count, &done);
}

KeyEvent DosPlatform::readKey() {
  uint16_t ax = 0;
  asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
  return KeyEvent{static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8)};
}

void DosPlatform::biosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) {
  videoCall(static_cast<uint16_t>(0x0900 | character), attribute, count, 0);
}

void DosPlatform::biosTeletype(uint8_t character) { videoCall(static_cast<uint16_t>(0x0E00 | character), 0x0007, 0, 0); }

void DosPlatform::biosSetMode(uint8_t mode) { videoCall(mode, 0, 0, 0); }

void DosPlatform::biosSetPaletteRegisters(const uint8_t table[17]) { videoCall(0x1002, 0, 0, nearOffset(table)); }

void DosPlatform::biosSetDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) {
  videoCall(0x1012, first, count, nearOffset(rgb));
}

void DosPlatform::vesaSetMode(uint16_t mode) { videoCall(0x4F02, mode, 0, 0); }

void DosPlatform::vesaSetWindow(uint8_t window, uint16_t position) { videoCall(0x4F05, window, 0, position); }

void DosPlatform::portWrite(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

void DosPlatform::videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count) {
  uint32_t to = offset;
  uint32_t n = count;
  asm volatile("pushw %%es\n\tmovw %w[segment], %%es\n\trep movsb\n\tpopw %%es"
               : "+D"(to), "+S"(bytes), "+c"(n)
               : [segment] "a"(uint16_t{0xA000})
               : "memory");
}

}  // namespace sfx
