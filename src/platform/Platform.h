// The one door from the core to the machine.
//
// Everything the program does outside its own memory -- DOS file, memory and
// console services, the BIOS keyboard and video services, VGA ports, VESA
// windows and video memory -- goes through this interface. The real-mode DOS
// build implements it with interrupts and port I/O, the host build with POSIX
// files, a terminal and an emulated display adapter, and the tests with a
// scripted double that can fail any call.
//
// Every operation that can fail reports it through its boolean result, as the
// DOS services report it through the carry flag; callers test it at once.
#pragma once

#include <stdint.h>

namespace sfx {

struct WorkSegment;

using FileHandle = int16_t;
constexpr FileHandle kNoFile = -1;

enum class OpenMode : uint8_t { kRead, kReadWrite };
enum class SeekFrom : uint8_t { kStart, kCurrent, kEnd };

// DOS attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// One key press as the BIOS keyboard service reports it.
struct KeyEvent {
  uint8_t charCode;  // 0 for keys without one (arrows, function keys)
  uint8_t scanCode;  // 1 is Esc
};
constexpr uint8_t kScanEsc = 1;

class Platform {
 public:
  // --- DOS files. Paths are NUL-terminated and DOS-shaped (backslashes). ---
  virtual bool open(const char* path, OpenMode mode, FileHandle* handle) = 0;
  // Creates or truncates; the handle is open for reading and writing.
  virtual bool create(const char* path, uint8_t attributes, FileHandle* handle) = 0;
  // `done` < count only at the end of the file (0 there).
  virtual bool read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) = 0;
  // `done` < count means the disk is full.
  virtual bool write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) = 0;
  virtual bool seek(FileHandle handle, int32_t offset, SeekFrom from, uint32_t* position) = 0;
  virtual void close(FileHandle handle) = 0;
  virtual void remove(const char* path) = 0;
  virtual bool makeDirectory(const char* path) = 0;
  virtual bool setAttributes(const char* path, uint8_t attributes) = 0;
  // DOS get attributes (4300h): whether `path` names a file or directory,
  // and its attribute bits. It answers where an open may fail (a file that
  // cannot be read is still there).
  virtual bool getAttributes(const char* path, uint8_t* attributes) = 0;
  // DOS packed time and date; kept when the file is closed.
  virtual bool setFileTime(FileHandle handle, uint16_t time, uint16_t date) = 0;

  // --- Memory and process. ---
  // Shrinks the program's own memory block to `paragraphs` 16-byte units.
  virtual bool resizeProgramBlock(uint16_t paragraphs) = 0;
  // The one 65,536-byte WorkSegment, asked for once at start-up; null when it
  // cannot be had.
  virtual WorkSegment* allocateWorkSegment() = 0;
  // A temporary block (the recovery check's parity buffer); null on failure.
  virtual void* allocateBlock(uint32_t bytes) = 0;
  virtual void freeBlock(void* block) = 0;
  // The DOS environment block: NUL-terminated name=value strings, an empty
  // string, a 16-bit count and the program's full path. `size` bounds it.
  virtual const uint8_t* environmentBlock(uint16_t* size) = 0;

  // --- Console (DOS character output) and keyboard (BIOS read key). ---
  virtual void consoleWrite(const uint8_t* bytes, uint16_t count) = 0;
  virtual KeyEvent readKey() = 0;

  // --- BIOS video services, VGA ports, VESA windows, video memory. ---
  // INT 10h/09h on page 0: character and attribute at the cursor, `count`
  // times; the cursor does not move.
  virtual void biosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) = 0;
  // INT 10h/0Eh on page 0: teletype output (CR, LF, BS and BEL act).
  virtual void biosTeletype(uint8_t character) = 0;
  // INT 10h/00h: set video mode (03h, 0Dh, 12h, 13h).
  virtual void biosSetMode(uint8_t mode) = 0;
  // INT 10h/1002h: the 16 palette registers and the border colour.
  virtual void biosSetPaletteRegisters(const uint8_t table[17]) = 0;
  // INT 10h/1012h: `count` DAC registers from `first`, 3 bytes each.
  virtual void biosSetDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) = 0;
  // VBE 4F02h: set a VESA mode (101h).
  virtual void vesaSetMode(uint16_t mode) = 0;
  // VBE 4F05h: window 0 (A) or 1 (B) to `position` granules of 64 KB.
  virtual void vesaSetWindow(uint8_t window, uint16_t position) = 0;
  // OUT to a VGA port (3C4h/3C5h sequencer, 3C8h/3C9h DAC).
  virtual void portWrite(uint16_t port, uint8_t value) = 0;
  // Stores to the graphics window at A000h:offset.
  virtual void videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count) = 0;

 protected:
  ~Platform() = default;
};

}  // namespace sfx
