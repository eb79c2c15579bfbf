// The watching pass-through platform of the fuzz targets; see the header.
#include "GuardedPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sfx::fuzz {

// The "==FUZZ FAULT==" line carries ": detail" only when a detail is given; stderr is flushed
// before `abort` so the message is not lost.
void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n==FUZZ FAULT== %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

bool staysInWorkingDirectory(const std::string& path) {
  if (path.empty() || path[0] == '\\') return false;
  if (path.find(':') != std::string::npos || path.find('/') != std::string::npos) return false;
  // The text is split at backslashes; running while `start <= size` also visits the empty part
  // after a trailing backslash ("A\" gives "A" and ""), which passes.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // A part with no character other than '.' and at least two of them fails: "SUB\..\X" stops at
    // "..", while "." and ".A" pass.
    if (part.size() >= 2 && part.find_first_not_of('.') == std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

// Blocks the core never freed are returned to the double here, so only real leaks reach the leak
// checker.
GuardedPlatform::~GuardedPlatform() {
  for (void* block : blocks_) inner_.freeBlock(block);
}

void GuardedPlatform::checkPath(const char* operation, const char* path, bool ownFileAllowed) {
  if (path == nullptr) fail(operation, "null path");
  const std::string p = path;
  // The own path must match exactly: "c:\sfx.exe" falls through to the general check and fails on
  // its ':'.
  if (ownFileAllowed && p == kOwnPath) return;
  if (!staysInWorkingDirectory(p)) fail("path outside the working directory", std::string(operation) + " \"" + p + "\"");
}

bool GuardedPlatform::open(const char* path, OpenMode mode, FileHandle* handle) {
  checkPath("open", path, true);
  return inner_.open(path, mode, handle);
}
bool GuardedPlatform::create(const char* path, uint8_t attributes, FileHandle* handle) {
  // `create`, `remove` and `makeDirectory` do not exempt the own file, so the core cannot
  // recreate, delete or shadow it.
  checkPath("create", path, false);
  return inner_.create(path, attributes, handle);
}
// Handle calls pass through unchecked; paths are vetted when a handle is opened or created.
bool GuardedPlatform::read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
  return inner_.read(handle, buffer, count, done);
}
bool GuardedPlatform::write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
  return inner_.write(handle, buffer, count, done);
}
bool GuardedPlatform::seek(FileHandle handle, int32_t offset, SeekFrom from, uint32_t* position) {
  return inner_.seek(handle, offset, from, position);
}
void GuardedPlatform::close(FileHandle handle) { inner_.close(handle); }
void GuardedPlatform::remove(const char* path) {
  checkPath("remove", path, false);
  inner_.remove(path);
}
bool GuardedPlatform::makeDirectory(const char* path) {
  checkPath("makeDirectory", path, false);
  return inner_.makeDirectory(path);
}
bool GuardedPlatform::setAttributes(const char* path, uint8_t attributes) {
  checkPath("setAttributes", path, true);
  return inner_.setAttributes(path, attributes);
}
bool GuardedPlatform::getAttributes(const char* path, uint8_t* attributes) {
  checkPath("getAttributes", path, true);
  return inner_.getAttributes(path, attributes);
}
bool GuardedPlatform::setFileTime(FileHandle handle, uint16_t time, uint16_t date) {
  return inner_.setFileTime(handle, time, date);
}
bool GuardedPlatform::resizeProgramBlock(uint16_t paragraphs) { return inner_.resizeProgramBlock(paragraphs); }
WorkSegment* GuardedPlatform::allocateWorkSegment() { return inner_.allocateWorkSegment(); }
void* GuardedPlatform::allocateBlock(uint32_t bytes) {
  void* block = inner_.allocateBlock(bytes);
  // Only successful allocations are tracked, so a failed one needs no free.
  if (block) blocks_.insert(block);
  return block;
}
void GuardedPlatform::freeBlock(void* block) {
  // A null block skips the check and is passed to the double as it is.
  if (block && blocks_.erase(block) == 0) fail("freeBlock of a block never allocated or freed twice");
  inner_.freeBlock(block);
}
const uint8_t* GuardedPlatform::environmentBlock(uint16_t* size) { return inner_.environmentBlock(size); }
void GuardedPlatform::consoleWrite(const uint8_t* bytes, uint16_t count) { inner_.consoleWrite(bytes, count); }
KeyEvent GuardedPlatform::readKey() {
  ++keyReads_;
  return inner_.readKey();
}
void GuardedPlatform::biosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) {
  inner_.biosWriteCharAttr(character, attribute, count);
}
void GuardedPlatform::biosTeletype(uint8_t character) { inner_.biosTeletype(character); }
void GuardedPlatform::biosSetMode(uint8_t mode) { inner_.biosSetMode(mode); }
void GuardedPlatform::biosSetPaletteRegisters(const uint8_t table[17]) { inner_.biosSetPaletteRegisters(table); }
void GuardedPlatform::biosSetDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) {
  // The sum is computed in `int`, so it cannot wrap: 250 + 10 = 260 fails, while 0 + 256 passes.
  if (first + count > 256) fail("DAC block beyond register 255", std::to_string(first) + "+" + std::to_string(count));
  inner_.biosSetDacBlock(first, count, rgb);
}
void GuardedPlatform::vesaSetMode(uint16_t mode) { inner_.vesaSetMode(mode); }
void GuardedPlatform::vesaSetWindow(uint8_t window, uint16_t position) { inner_.vesaSetWindow(window, position); }
void GuardedPlatform::portWrite(uint16_t port, uint8_t value) {
  // Only these four ports pass; the detail shows the port in decimal, e.g. 0x3C8 as "968".
  if (port != 0x3C4 && port != 0x3C5 && port != 0x3C8 && port != 0x3C9) fail("write to an unexpected port", std::to_string(port));
  inner_.portWrite(port, value);
}
void GuardedPlatform::videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count) {
  // One store lies inside the 64 KB window at A000h; real memory behind it
  // is not video memory.
  if (uint32_t{offset} + count > 0x10000) {
    fail("video store past the 64 KB window", std::to_string(offset) + "+" + std::to_string(count));
  }
  inner_.videoWrite(offset, bytes, count);
}

std::vector<uint8_t> Input::bytes(size_t count) {
  // Clamps to what is left, so asking past the end returns a shorter vector and leaves the cursor
  // at the end.
  if (count > size_ - at_) count = size_ - at_;
  std::vector<uint8_t> out(data_ + at_, data_ + at_ + count);
  at_ += count;
  return out;
}

void pushKeys(TestPlatform& platform, const std::vector<uint8_t>& keys) {
  // Each byte becomes exactly one queued key, in input order.
  for (uint8_t k : keys) {
    if (k == 0x1B) platform.pushEsc();
    else if (k == 0x00) platform.pushKey(0, 0x48);
    else platform.pushKey(k);
  }
}

std::vector<uint8_t> tiled(const std::vector<uint8_t>& pattern, size_t length) {
  std::vector<uint8_t> out(length, 0);
  if (!pattern.empty()) {
    // The pattern repeats from its start: {1,2,3} to length 7 gives 1,2,3,1,2,3,1.
    for (size_t i = 0; i < length; ++i) out[i] = pattern[i % pattern.size()];
  }
  return out;
}

}  // namespace sfx::fuzz
