// What every fuzz target runs the core over: the test double behind a
// pass-through platform that watches the core's side of each call.
//
// It forwards every Platform operation (one added to Platform must be added
// here too, or the double's answer is lost behind the default).
// It stops the process (so that libFuzzer keeps the input) when the core
// names a path outside the working directory, or touches a file that an
// archive may not name. Blocks the core allocates and never frees (the
// recovery check's buffer when the user quits at its prompt, as DOS frees
// it on exit) are released at the end of the input, so that only real
// leaks are reported.
#pragma once

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "platform/double/TestPlatform.h"

namespace sfx::fuzz {

// Prints what broke and aborts: a fault the sanitizers cannot see.
[[noreturn]] void fail(const char* what, const std::string& detail = std::string());

// True when a DOS path stays inside the working directory: not empty, no
// drive, no leading backslash, no '/', no component made only of dots
// beyond a single one (DOS reads "..." as two levels up).
bool staysInWorkingDirectory(const std::string& path);

// The own program file every target uses, and the path the environment
// block carries for it.
constexpr const char* kOwnPath = "C:\\SFX.EXE";

class GuardedPlatform final : public Platform {
 public:
  explicit GuardedPlatform(TestPlatform& inner) : inner_(inner) {}
  ~GuardedPlatform();

  TestPlatform& inner() { return inner_; }
  // Number of key reads so far.
  int keyReads() const { return keyReads_; }

  bool open(const char* path, OpenMode mode, FileHandle* handle) override;
  bool create(const char* path, uint8_t attributes, FileHandle* handle) override;
  bool read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) override;
  bool write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) override;
  bool seek(FileHandle handle, int32_t offset, SeekFrom from, uint32_t* position) override;
  void close(FileHandle handle) override;
  void remove(const char* path) override;
  bool makeDirectory(const char* path) override;
  bool setAttributes(const char* path, uint8_t attributes) override;
  bool getAttributes(const char* path, uint8_t* attributes) override;
  bool setFileTime(FileHandle handle, uint16_t time, uint16_t date) override;
  bool resizeProgramBlock(uint16_t paragraphs) override;
  WorkSegment* allocateWorkSegment() override;
  void* allocateBlock(uint32_t bytes) override;
  void freeBlock(void* block) override;
  const uint8_t* environmentBlock(uint16_t* size) override;
  void consoleWrite(const uint8_t* bytes, uint16_t count) override;
  KeyEvent readKey() override;
  void biosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) override;
  void biosTeletype(uint8_t character) override;
  void biosSetMode(uint8_t mode) override;
  void biosSetPaletteRegisters(const uint8_t table[17]) override;
  void biosSetDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) override;
  void vesaSetMode(uint16_t mode) override;
  void vesaSetWindow(uint8_t window, uint16_t position) override;
  void portWrite(uint16_t port, uint8_t value) override;
  void videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count) override;

 private:
  // Paths the core may name: its own file (opened, and cleared of its
  // attributes before a repair), and anything inside the working directory.
  void checkPath(const char* operation, const char* path, bool ownFileAllowed);

  TestPlatform& inner_;
  std::set<void*> blocks_;
  int keyReads_ = 0;
};

// Reads an input front to back; past its end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t le16() { uint16_t lo = byte(); return static_cast<uint16_t>(lo | (byte() << 8)); }
  uint32_t le32() { uint32_t lo = le16(); return lo | (static_cast<uint32_t>(le16()) << 16); }
  std::vector<uint8_t> bytes(size_t count);
  std::vector<uint8_t> rest() { return bytes(size_ - at_); }
  size_t left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Queues key presses taken from `keys`: Esc (0x1B, scan code 1), a key
// without a character code (0x00, an arrow), or the character itself.
void pushKeys(TestPlatform& platform, const std::vector<uint8_t>& keys);

// A fault of the test double: the `occurrence`th matching call (0: every
// one) of `op` on a path containing `path` fails, or comes up short.
inline TestPlatform::Fault fault(TestPlatform::Op op, int occurrence = 0, const std::string& path = std::string(),
                                 TestPlatform::FaultKind kind = TestPlatform::FaultKind::kFail,
                                 uint16_t shortBy = 0) {
  TestPlatform::Fault f;
  f.op = op;
  f.occurrence = occurrence;
  f.pathContains = path;
  f.kind = kind;
  f.shortBy = shortBy;
  return f;
}

// `pattern` repeated to `length` bytes (zeros when the pattern is empty).
std::vector<uint8_t> tiled(const std::vector<uint8_t>& pattern, size_t length);

}  // namespace sfx::fuzz
