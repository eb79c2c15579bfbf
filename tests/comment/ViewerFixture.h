// A run state over the test double with an unpacked comment in the dir temp
// file, open for reading as the walk hands it to a viewer.
//
// The viewers reach the double through `Screen`, a pass-through platform
// that takes a screenshot whenever a key is awaited (the picture is on the
// screen then; afterwards the viewer is back in text mode) and records every
// store to video memory with the window positions in force.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/double/TestPlatform.h"
#include "run/RunState.h"

namespace sfx {

class Screen final : public Platform {
 public:
  explicit Screen(TestPlatform& inner) : inner_(inner) {}

  struct Store {
    uint16_t offset;
    uint16_t count;
    uint16_t windowA;
    uint16_t windowB;
  };
  std::vector<VgaAdapter::Image> shots;
  std::vector<Store> stores;

  bool open(const char* path, OpenMode mode, FileHandle* handle) override { return inner_.open(path, mode, handle); }
  bool create(const char* path, uint8_t attributes, FileHandle* handle) override {
    return inner_.create(path, attributes, handle);
  }
  bool read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) override {
    return inner_.read(handle, buffer, count, done);
  }
  bool write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) override {
    return inner_.write(handle, buffer, count, done);
  }
  bool seek(FileHandle handle, int32_t offset, SeekFrom from, uint32_t* position) override {
    return inner_.seek(handle, offset, from, position);
  }
  void close(FileHandle handle) override { inner_.close(handle); }
  void remove(const char* path) override { inner_.remove(path); }
  bool makeDirectory(const char* path) override { return inner_.makeDirectory(path); }
  bool setAttributes(const char* path, uint8_t attributes) override { return inner_.setAttributes(path, attributes); }
  bool getAttributes(const char* path, uint8_t* attributes) override { return inner_.getAttributes(path, attributes); }
  bool setFileTime(FileHandle handle, uint16_t time, uint16_t date) override {
    return inner_.setFileTime(handle, time, date);
  }
  bool resizeProgramBlock(uint16_t paragraphs) override { return inner_.resizeProgramBlock(paragraphs); }
  WorkSegment* allocateWorkSegment() override { return inner_.allocateWorkSegment(); }
  void* allocateBlock(uint32_t bytes) override { return inner_.allocateBlock(bytes); }
  void freeBlock(void* block) override { inner_.freeBlock(block); }
  const uint8_t* environmentBlock(uint16_t* size) override { return inner_.environmentBlock(size); }
  void consoleWrite(const uint8_t* bytes, uint16_t count) override { inner_.consoleWrite(bytes, count); }
  KeyEvent readKey() override {
    shots.push_back(inner_.adapter().render());
    return inner_.readKey();
  }
  void biosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) override {
    inner_.biosWriteCharAttr(character, attribute, count);
  }
  void biosTeletype(uint8_t character) override { inner_.biosTeletype(character); }
  void biosSetMode(uint8_t mode) override { inner_.biosSetMode(mode); }
  void biosSetPaletteRegisters(const uint8_t table[17]) override { inner_.biosSetPaletteRegisters(table); }
  void biosSetDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) override {
    inner_.biosSetDacBlock(first, count, rgb);
  }
  void vesaSetMode(uint16_t mode) override { inner_.vesaSetMode(mode); }
  void vesaSetWindow(uint8_t window, uint16_t position) override { inner_.vesaSetWindow(window, position); }
  void portWrite(uint16_t port, uint8_t value) override { inner_.portWrite(port, value); }
  void videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count) override {
    const VgaAdapter& vga = inner_.adapter();
    stores.push_back({offset, count, vga.windowPosition(0), vga.windowPosition(1)});
    inner_.videoWrite(offset, bytes, count);
  }

 private:
  TestPlatform& inner_;
};

class ViewerFixture : public testing::Test {
 protected:
  void SetUp() override {
    state = std::make_unique<RunState>();
    initRunState(*state, screen);
  }

  // Puts `bytes` into the dir temp file and opens it for reading.
  FileHandle comment(const std::vector<uint8_t>& bytes) {
    platform.addFile(kDirTempName, bytes);
    FileHandle file = kNoFile;
    EXPECT_TRUE(platform.open(kDirTempName, OpenMode::kRead, &file));
    return file;
  }

  // The video log entries that start with `prefix`.
  std::vector<std::string> logged(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : platform.videoLog()) {
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
  }

  TestPlatform platform;
  Screen screen{platform};
  std::unique_ptr<RunState> state;
};

}  // namespace sfx
