// The platform over DOS, the BIOS, the VGA and the VESA BIOS: each
// operation is the one interrupt or port access it names, in real mode.
#pragma once

#include "platform/Platform.h"

namespace sfx {

class DosPlatform final : public Platform {
 public:
  // Constant-initialised: the program has no static constructors.
  constexpr DosPlatform() = default;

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
  // The environment block handed to the core: the own path alone, behind an
  // empty string and its count (the real block lies in another segment).
  uint8_t environment_[3 + 129] = {};
};

}  // namespace sfx
