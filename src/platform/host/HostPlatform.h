// The Platform on Linux: POSIX files in the working directory, the terminal
// (or plain standard input and output) as console and keyboard, and an
// emulated VGA/VESA adapter behind the video calls.
//
// Files: DOS handles are small numbers from 5 on, each naming one slot of a
// fixed table that holds the POSIX descriptor and a pending file time. The
// time is applied when the handle is closed, after the last write, so it is
// the time the file keeps. DOS rules that a root process would otherwise
// skip are enforced here: a file without the owner write bit (DOS read-only)
// cannot be created over, opened for writing or deleted. Only regular files
// open; a directory, FIFO or device of the same name does not, so nothing
// can block or be read as a file by accident.
//
// Interruption: a file created here counts as unfinished until it is closed
// (or, for the two temporary files, until it is removed), so that Ctrl-C
// takes it away with it (Interruption.h).
//
// Screen: the adapter always sees every video call and every console byte
// (DOS console output is BIOS teletype output), so its text screen and
// cursor are the DOS screen's. A terminal on standard output mirrors the
// text screen's changes (CP437 glyphs, ANSI colours) and shows graphics
// screens as pictures at each key wait; otherwise only plain bytes go out.
#pragma once

#include <stdint.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/WorkSegment.h"
#include "platform/Platform.h"
#include "platform/host/KeyDecoder.h"
#include "platform/host/OwnPath.h"
#include "platform/host/Terminal.h"
#include "platform/host/VgaAdapter.h"

namespace sfx {

struct HostOptions {
  std::string programFile;    // FILE on the command line
  std::string screenshotDir;  // empty: no screenshots
};

class HostPlatform final : public Platform {
 public:
  explicit HostPlatform(const HostOptions& options);
  ~HostPlatform();
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // Closes what the core left open, leaves the picture screen and gives the
  // terminal back. Called before the exit; the destructor does it too.
  void finish();

  const std::string& ownPath() const { return ownPath_.path(); }
  VgaAdapter& adapter() { return adapter_; }
  int screenshotsWritten() const { return screenshotCount_; }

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
  static constexpr int kMaxHandles = 32;
  static constexpr FileHandle kFirstHandle = 5;  // 0-4 are DOS's standard devices

  struct OpenFile {
    int fd = -1;
    bool timePending = false;
    time_t mtime = 0;
    int unfinished = -1;  // its entry among the files an interruption removes
  };

  // The slot behind `handle`, or null when it names no open file.
  OpenFile* slot(FileHandle handle);
  bool mapPath(const char* dosPath, char* out, size_t outSize) const;
  bool adopt(int fd, FileHandle* handle);
  void closeSlot(OpenFile& file);
  void modeChanged();
  void showGraphicsScreen();

  TerminalSession terminal_;
  TerminalKeyDecoder keyDecoder_;
  OwnPath ownPath_;
  std::vector<uint8_t> environment_;
  std::string screenshotDir_;
  int screenshotCount_ = 0;
  bool screenshotWarned_ = false;
  OpenFile files_[kMaxHandles];
  std::unique_ptr<WorkSegment> workSegment_;
  VgaAdapter adapter_;
  std::string out_;  // terminal output being assembled for one call
  bool finished_ = false;
};

}  // namespace sfx
