// Each DOS service is one or two POSIX calls plus the DOS rule that makes
// the result what a DOS program expects; the rules themselves live in
// FileMapping, the terminal in Terminal, the drawing in TextScreen and
// Pictures.
#include "platform/host/HostPlatform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/host/FileMapping.h"
#include "platform/host/Interruption.h"
#include "platform/host/Pictures.h"
#include "platform/host/TextScreen.h"
#include "run/RunState.h"

namespace sfx {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kBel = 0x07;

bool isTeletypeControl(uint8_t c) { return c == kCr || c == kLf || c == kBs || c == kBel; }

// The run's temporary files are closed and opened again while they are in
// use; they are finished only when the run removes them.
bool isTemporaryFile(const char* dosPath) {
  return strcmp(dosPath, kDirTempName) == 0 || strcmp(dosPath, kRepTempName) == 0;
}

// Opens `path` with `flags` as a DOS file: regular files only, and never
// blocking on a FIFO while finding out.
int openRegular(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

HostPlatform::HostPlatform(const HostOptions& options)
    : keyDecoder_(terminal_),
      ownPath_(options.programFile),
      environment_(buildEnvironmentBlock(ownPath_.path())),
      screenshotDir_(options.screenshotDir) {
  // A file-size limit then shows as a short write, which the core reports
  // as a full disk, instead of killing the program half-way.
  signal(SIGXFSZ, SIG_IGN);
}

HostPlatform::~HostPlatform() { finish(); }

void HostPlatform::finish() {
  if (finished_) return;
  finished_ = true;
  for (OpenFile& file : files_) {
    if (file.fd >= 0) closeSlot(file);
  }
  terminal_.leaveAlternateScreen();
  terminal_.restore();
}

// --- Files. ---

HostPlatform::OpenFile* HostPlatform::slot(FileHandle handle) {
  int index = handle - kFirstHandle;
  if (index < 0 || index >= kMaxHandles || files_[index].fd < 0) return nullptr;
  return &files_[index];
}

bool HostPlatform::mapPath(const char* dosPath, char* out, size_t outSize) const {
  return mapDosPath(dosPath, ownPath_.path().c_str(), out, outSize);
}

bool HostPlatform::adopt(int fd, FileHandle* handle) {
  for (int i = 0; i < kMaxHandles; ++i) {
    if (files_[i].fd < 0) {
      files_[i] = OpenFile{};
      files_[i].fd = fd;
      *handle = static_cast<FileHandle>(kFirstHandle + i);
      return true;
    }
  }
  ::close(fd);  // DOS: too many open files
  return false;
}

void HostPlatform::closeSlot(OpenFile& file) {
  // An interruption sees the file either unfinished or closed with its time.
  InterruptionsHeld held;
  forgetUnfinishedFile(file.unfinished);
  if (file.timePending) {
    // After the last write, so no later write can move the time again.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = file.mtime;
    times[1].tv_nsec = 0;
    futimens(file.fd, times);
  }
  ::close(file.fd);
  file = OpenFile{};
}

bool HostPlatform::open(const char* path, OpenMode mode, FileHandle* handle) {
  char mapped[PATH_MAX];
  if (!mapPath(path, mapped, sizeof mapped)) return false;
  int fd = openRegular(mapped, mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY);
  if (fd < 0) return false;
  if (mode == OpenMode::kReadWrite) {
    struct stat status;
    if (fstat(fd, &status) != 0 || dosReadOnly(status.st_mode)) {
      ::close(fd);
      return false;
    }
  }
  return adopt(fd, handle);
}

bool HostPlatform::create(const char* path, uint8_t attributes, FileHandle* handle) {
  char mapped[PATH_MAX];
  if (!mapPath(path, mapped, sizeof mapped)) return false;
  InterruptionsHeld held;  // until the new file is noted as unfinished
  int fd;
  do {
    fd = ::open(mapped, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno != EEXIST) return false;
    // An existing file: DOS truncates it, unless it is read-only.
    fd = openRegular(mapped, O_RDWR);
    if (fd < 0) return false;
    struct stat status;
    if (fstat(fd, &status) != 0 || dosReadOnly(status.st_mode) || ftruncate(fd, 0) != 0) {
      ::close(fd);
      return false;
    }
  }
  if (attributes & kAttrReadOnly) {
    // The handle stays writable; only later opens see the attribute.
    struct stat status;
    if (fstat(fd, &status) == 0) fchmod(fd, modeForAttributes(status.st_mode, attributes));
  }
  const int unfinished = noteUnfinishedFile(mapped);
  if (!adopt(fd, handle)) {
    forgetUnfinishedFile(unfinished);
    return false;
  }
  if (!isTemporaryFile(path)) slot(*handle)->unfinished = unfinished;
  return true;
}

bool HostPlatform::read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* file = slot(handle);
  if (file == nullptr) return false;
  uint8_t* to = static_cast<uint8_t*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    ssize_t got = ::read(file->fd, to + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (total == 0) return false;
      break;
    }
    if (got == 0) break;  // end of the file
    total = static_cast<uint16_t>(total + got);
  }
  *done = total;
  return true;
}

bool HostPlatform::write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* file = slot(handle);
  if (file == nullptr) return false;
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    ssize_t written = ::write(file->fd, from + total, count - total);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A full disk (or quota) is DOS's short count; anything else, with
      // nothing written, is a failed call.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || total > 0) break;
      return false;
    }
    if (written == 0) break;
    total = static_cast<uint16_t>(total + written);
  }
  *done = total;
  return true;
}

bool HostPlatform::seek(FileHandle handle, int32_t offset, SeekFrom from, uint32_t* position) {
  OpenFile* file = slot(handle);
  if (file == nullptr) return false;
  int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  off_t before = lseek(file->fd, 0, SEEK_CUR);
  off_t result = lseek(file->fd, offset, whence);
  if (result < 0) return false;
  if (result > static_cast<off_t>(UINT32_MAX)) {
    // Beyond what a DOS position can say: refuse, and stay where we were.
    lseek(file->fd, before, SEEK_SET);
    return false;
  }
  *position = static_cast<uint32_t>(result);
  return true;
}

void HostPlatform::close(FileHandle handle) {
  OpenFile* file = slot(handle);
  if (file != nullptr) closeSlot(*file);
}

void HostPlatform::remove(const char* path) {
  char mapped[PATH_MAX];
  if (!mapPath(path, mapped, sizeof mapped)) return;
  struct stat status;
  if (lstat(mapped, &status) != 0) return;
  if (S_ISREG(status.st_mode) && dosReadOnly(status.st_mode)) return;  // DOS: access denied
  if (unlink(mapped) == 0) forgetUnfinishedFile(mapped);
}

bool HostPlatform::makeDirectory(const char* path) {
  char mapped[PATH_MAX];
  if (!mapPath(path, mapped, sizeof mapped)) return false;
  return mkdir(mapped, 0777) == 0;
}

bool HostPlatform::setAttributes(const char* path, uint8_t attributes) {
  char mapped[PATH_MAX];
  if (!mapPath(path, mapped, sizeof mapped)) return false;
  struct stat status;
  if (stat(mapped, &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) return S_ISDIR(status.st_mode);  // DOS directories ignore read-only
  return chmod(mapped, modeForAttributes(status.st_mode, attributes)) == 0;
}

bool HostPlatform::getAttributes(const char* path, uint8_t* attributes) {
  char mapped[PATH_MAX];
  if (!mapPath(path, mapped, sizeof mapped)) return false;
  struct stat status;
  if (lstat(mapped, &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) {
    *attributes = kAttrDirectory;
  } else {
    *attributes = (status.st_mode & S_IWUSR) ? kAttrArchive : kAttrReadOnly;
  }
  return true;
}

bool HostPlatform::setFileTime(FileHandle handle, uint16_t time, uint16_t date) {
  OpenFile* file = slot(handle);
  if (file == nullptr) return false;
  time_t when;
  if (!dosTimeToUnix(time, date, &when)) return false;
  file->timePending = true;
  file->mtime = when;
  return true;
}

// --- Memory and process. ---

bool HostPlatform::resizeProgramBlock(uint16_t) { return true; }

WorkSegment* HostPlatform::allocateWorkSegment() {
  if (!workSegment_) workSegment_.reset(new (std::nothrow) WorkSegment);
  return workSegment_.get();
}

void* HostPlatform::allocateBlock(uint32_t bytes) { return malloc(bytes == 0 ? 1 : bytes); }

void HostPlatform::freeBlock(void* block) { free(block); }

const uint8_t* HostPlatform::environmentBlock(uint16_t* size) {
  *size = static_cast<uint16_t>(environment_.size());
  return environment_.data();
}

// --- Console and keyboard. ---

void HostPlatform::consoleWrite(const uint8_t* bytes, uint16_t count) {
  TerminalSession::writeOut(bytes, count);
  // DOS console output is teletype output on the screen: keep the adapter's
  // cursor where the terminal's is.
  for (uint16_t i = 0; i < count; ++i) adapter_.teletype(bytes[i]);
}

KeyEvent HostPlatform::readKey() {
  if (adapter_.isGraphics()) showGraphicsScreen();
  if (terminal_.inputIsTerminal()) return keyDecoder_.next();
  int byte = terminal_.nextByte(-1);
  if (byte < 0) return endOfInputKey();
  return keyFromByte(static_cast<uint8_t>(byte));
}

void HostPlatform::showGraphicsScreen() {
  VgaAdapter::Image image = adapter_.render();
  if (!screenshotDir_.empty()) {
    ++screenshotCount_;
    char name[32];
    snprintf(name, sizeof name, "/screen-%03d.png", screenshotCount_);
    std::string error;
    if (!writePng(screenshotDir_ + name, image, &error) && !screenshotWarned_) {
      // Once only: the run goes on, and stdout belongs to the console.
      screenshotWarned_ = true;
      fprintf(stderr, "sfx86: cannot write %s%s: %s\n", screenshotDir_.c_str(), name, error.c_str());
    }
  }
  if (!terminal_.outputHasColour()) return;
  int columns, rows;
  terminal_.size(&columns, &rows);
  std::string picture = halfBlockPicture(image, columns, rows);
  terminal_.enterAlternateScreen();
  TerminalSession::writeOut(picture.data(), picture.size());
}

// --- Video. ---

void HostPlatform::biosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) {
  adapter_.writeCharAttr(character, attribute, count);
  if (!terminal_.outputIsTerminal() || adapter_.isGraphics() || count == 0) return;
  // Save the cursor, write with autowrap off (so the cells stop at the
  // right edge and never scroll), come back, plain colours again.
  int columns, rows;
  terminal_.size(&columns, &rows);
  uint16_t cells = count < columns ? count : static_cast<uint16_t>(columns);
  out_ = "\x1b" "7\x1b[?7l";
  out_ += sgrForAttribute(attribute);
  for (uint16_t i = 0; i < cells; ++i) appendCp437Glyph(character, out_);
  out_ += "\x1b" "8\x1b[?7h\x1b[0m";
  TerminalSession::writeOut(out_.data(), out_.size());
}

void HostPlatform::biosTeletype(uint8_t character) {
  uint8_t attribute = adapter_.cellAttribute(adapter_.cursorRow(), adapter_.cursorColumn());
  int columnBefore = adapter_.cursorColumn();
  adapter_.teletype(character);
  if (!terminal_.outputIsTerminal()) {
    TerminalSession::writeOut(&character, 1);
    return;
  }
  if (adapter_.isGraphics()) return;
  if (isTeletypeControl(character)) {
    TerminalSession::writeOut(&character, 1);
    return;
  }
  out_ = sgrForAttribute(attribute);
  appendCp437Glyph(character, out_);
  out_ += "\x1b[0m";
  // The PC screen is 80 columns wide: follow its line wrap on a wider
  // terminal, so lines break where they did on DOS.
  if (columnBefore == VgaAdapter::kColumns - 1 && adapter_.cursorColumn() == 0) out_ += "\r\n";
  TerminalSession::writeOut(out_.data(), out_.size());
}

void HostPlatform::modeChanged() {
  if (!adapter_.isGraphics()) terminal_.leaveAlternateScreen();
}

void HostPlatform::biosSetMode(uint8_t mode) {
  adapter_.setMode(mode);
  modeChanged();
}

void HostPlatform::vesaSetMode(uint16_t mode) {
  adapter_.setMode(mode);
  modeChanged();
}

void HostPlatform::biosSetPaletteRegisters(const uint8_t table[17]) { adapter_.setPaletteRegisters(table); }

void HostPlatform::biosSetDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) {
  adapter_.setDacBlock(first, count, rgb);
}

void HostPlatform::vesaSetWindow(uint8_t window, uint16_t position) { adapter_.setWindow(window, position); }

void HostPlatform::portWrite(uint16_t port, uint8_t value) { adapter_.portWrite(port, value); }

void HostPlatform::videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count) {
  adapter_.videoWrite(offset, bytes, count);
}

}  // namespace sfx
