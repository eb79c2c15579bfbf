// A scripted Platform for tests: an in-memory DOS file system, a key script,
// a console transcript, an emulated display adapter, and fault injection at
// any call.
//
// Faults are matched by operation and occurrence: "the 3rd write", "every
// create of a path containing FOO", "the 2nd read, short by 100 bytes".
#pragma once

#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/WorkSegment.h"
#include "platform/Platform.h"
#include "platform/host/VgaAdapter.h"

namespace sfx {

class TestPlatform final : public Platform {
 public:
  enum class Op : uint8_t {
    kOpen, kCreate, kRead, kWrite, kSeek, kClose, kRemove, kMakeDirectory,
    kSetAttributes, kGetAttributes, kSetFileTime, kResizeProgramBlock, kAllocateWorkSegment,
    kAllocateBlock, kCount
  };
  enum class FaultKind : uint8_t {
    kFail,   // the call reports failure
    kShort,  // read/write: delivers `shortBy` bytes fewer (at least 0)
  };
  struct Fault {
    Op op;
    int occurrence = 0;        // 1-based count among calls of `op` that match; 0: every one
    std::string pathContains;  // only calls on a path (or a handle opened by a path) containing this
    FaultKind kind = FaultKind::kFail;
    uint16_t shortBy = 0;
  };

  struct Node {
    bool directory = false;
    std::vector<uint8_t> data;
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
  };

  TestPlatform();
  ~TestPlatform();

  // --- Set-up and inspection. ---
  void addFile(const std::string& path, std::vector<uint8_t> data, uint8_t attributes = kAttrArchive);
  void addDirectory(const std::string& path);
  bool exists(const std::string& path) const { return nodes_.count(path) != 0; }
  const Node* node(const std::string& path) const;
  Node* node(const std::string& path);
  std::vector<uint8_t> fileData(const std::string& path) const;
  // Every path in the file system, in order.
  std::vector<std::string> paths() const;
  // The program's own path, as the environment block will carry it.
  void setOwnPath(const std::string& path);
  void setEnvironmentBlock(std::vector<uint8_t> block) { environment_ = std::move(block); }

  void addFault(const Fault& fault) { faults_.push_back(fault); }
  // Total bytes the disk holds; writes beyond it are short.
  void setDiskCapacity(uint64_t bytes) { diskCapacity_ = bytes; }

  void pushKey(uint8_t charCode, uint8_t scanCode = 0);
  void pushKeys(const std::string& characters);  // each byte a key; 0x1B is Esc
  void pushEsc() { pushKey(0x1B, kScanEsc); }
  size_t keysLeft() const { return keys_.size(); }
  // Key reads after the script ran out (each answered with Enter).
  int keysPastScript() const { return keysPastScript_; }

  const std::string& console() const { return console_; }
  void clearConsole() { console_.clear(); }
  int calls(Op op) const { return calls_[static_cast<int>(op)]; }
  int openHandles() const;
  int blocksInUse() const { return blocksInUse_; }

  VgaAdapter& adapter() { return adapter_; }
  // A log of every video call, one line each, e.g. "mode 13", "window 0 1".
  const std::vector<std::string>& videoLog() const { return videoLog_; }

  // --- Platform. ---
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
  struct OpenFile {
    std::string path;
    uint32_t position = 0;
    bool writable = false;
    bool open = false;
  };

  // Counts the call and returns the fault that applies to it, if any.
  const Fault* hit(Op op, const std::string& path);
  OpenFile* file(FileHandle handle);
  bool parentExists(const std::string& path) const;
  uint64_t bytesOnDisk() const;
  FileHandle newHandle(const std::string& path, bool writable);

  std::map<std::string, Node> nodes_;
  std::vector<OpenFile> handles_;
  std::vector<Fault> faults_;
  std::map<const Fault*, int> faultMatches_;
  int calls_[static_cast<int>(Op::kCount)] = {};
  uint64_t diskCapacity_ = UINT64_MAX;
  std::deque<KeyEvent> keys_;
  int keysPastScript_ = 0;
  std::string console_;
  std::vector<uint8_t> environment_;
  std::unique_ptr<WorkSegment> workSegment_;
  int blocksInUse_ = 0;
  VgaAdapter adapter_;
  std::vector<std::string> videoLog_;
};

}  // namespace sfx
