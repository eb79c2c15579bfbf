/*
 * Implements the Platform interface in memory for tests. Files and directories are nodes in a map
 * keyed by the full DOS path, and open files are slots in a handle table, each holding a path and
 * a byte position. Most file, memory and process calls first pass through hit(), which counts the
 * call and can return a scripted fault to fail it or, for reads and writes, to shorten it. Keys
 * come from a scripted queue and console output collects in a string. Video calls are logged as
 * text lines and forwarded to the emulated adapter.
 */
#include "platform/double/TestPlatform.h"

#include <cstdio>
#include <cstring>

namespace sfx {

namespace {

// The part before the last backslash: "C:\\A\\B.TXT" gives "C:\\A", and "B.TXT" gives an empty
// string.
std::string parentOf(const std::string& path) {
  size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Uppercase hex with no prefix, e.g. 27 gives "1B"; used only for the video log.
std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

TestPlatform::TestPlatform() { setOwnPath("C:\\SFX.EXE"); }
TestPlatform::~TestPlatform() = default;

// Overwrites any node already at the path, even a directory, which then becomes a file.
void TestPlatform::addFile(const std::string& path, std::vector<uint8_t> data, uint8_t attributes) {
  Node& n = nodes_[path];
  n.directory = false;
  n.data = std::move(data);
  n.attributes = attributes;
}

// Keeps any data the node already had; the attributes become exactly kAttrDirectory.
void TestPlatform::addDirectory(const std::string& path) {
  Node& n = nodes_[path];
  n.directory = true;
  n.attributes = kAttrDirectory;
}

const TestPlatform::Node* TestPlatform::node(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

TestPlatform::Node* TestPlatform::node(const std::string& path) {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::vector<uint8_t> TestPlatform::fileData(const std::string& path) const {
  const Node* n = node(path);
  return n ? n->data : std::vector<uint8_t>();
}

std::vector<std::string> TestPlatform::paths() const {
  std::vector<std::string> all;
  for (const auto& entry : nodes_) all.push_back(entry.first);
  return all;
}

void TestPlatform::setOwnPath(const std::string& path) {
  // sizeof - 1 drops only the literal's implicit terminator, so the explicit NUL after the last
  // variable stays and ends it.
  static const char kVariables[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0";
  environment_.assign(kVariables, kVariables + sizeof kVariables - 1);
  environment_.push_back(0);  // the empty string that ends the variables
  // The count is stored little-endian as 1, 0.
  environment_.push_back(1);  // the 16-bit count
  environment_.push_back(0);
  environment_.insert(environment_.end(), path.begin(), path.end());
  environment_.push_back(0);
}

void TestPlatform::pushKey(uint8_t charCode, uint8_t scanCode) {
  // A scan code of 0 means "pick one": Esc gets kScanEsc, a zero charCode gets 0x48, and any other
  // character gets 0x39.
  if (scanCode == 0) scanCode = charCode == 0x1B ? kScanEsc : (charCode == 0 ? 0x48 : 0x39);
  keys_.push_back(KeyEvent{charCode, scanCode});
}

void TestPlatform::pushKeys(const std::string& characters) {
  for (unsigned char c : characters) pushKey(c);
}

int TestPlatform::openHandles() const {
  int n = 0;
  for (const OpenFile& f : handles_) n += f.open ? 1 : 0;
  return n;
}

// Each matching fault keeps its own count in faultMatches_. An occurrence of 0 fires on every
// match; otherwise the fault fires only on that numbered match, so occurrence 2 fails just the
// second matching call. The first fault that fires stops the scan, so later faults do not count
// that call.
const TestPlatform::Fault* TestPlatform::hit(Op op, const std::string& path) {
  ++calls_[static_cast<int>(op)];
  for (const Fault& fault : faults_) {
    if (fault.op != op) continue;
    if (!fault.pathContains.empty() && path.find(fault.pathContains) == std::string::npos) continue;
    int seen = ++faultMatches_[&fault];
    if (fault.occurrence == 0 || fault.occurrence == seen) return &fault;
  }
  return nullptr;
}

// Null for a negative, out-of-range or closed handle.
TestPlatform::OpenFile* TestPlatform::file(FileHandle handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return nullptr;
  OpenFile& f = handles_[handle];
  return f.open ? &f : nullptr;
}

// A path without a backslash always has a parent. Otherwise the parent must be a directory node,
// so "C:\\X" needs a node "C:".
bool TestPlatform::parentExists(const std::string& path) const {
  std::string parent = parentOf(path);
  if (parent.empty()) return true;
  const Node* n = node(parent);
  return n && n->directory;
}

uint64_t TestPlatform::bytesOnDisk() const {
  uint64_t total = 0;
  for (const auto& entry : nodes_) total += entry.second.data.size();
  return total;
}

FileHandle TestPlatform::newHandle(const std::string& path, bool writable) {
  OpenFile f;
  f.path = path;
  f.writable = writable;
  f.open = true;
  // DOS hands out the lowest free handle; the first five are the standard ones.
  for (size_t i = 5; i < handles_.size(); ++i) {
    if (!handles_[i].open) {
      handles_[i] = f;
      return static_cast<FileHandle>(i);
    }
  }
  if (handles_.size() < 5) handles_.resize(5);
  handles_.push_back(f);
  return static_cast<FileHandle>(handles_.size() - 1);
}

bool TestPlatform::open(const char* path, OpenMode mode, FileHandle* handle) {
  if (hit(Op::kOpen, path)) return false;
  Node* n = node(path);
  if (!n || n->directory) return false;
  if (mode == OpenMode::kReadWrite && (n->attributes & kAttrReadOnly)) return false;
  *handle = newHandle(path, mode == OpenMode::kReadWrite);
  return true;
}

// Truncates an existing file and resets its time and date. It refuses an empty path, a missing
// parent, a directory or a read-only file.
bool TestPlatform::create(const char* path, uint8_t attributes, FileHandle* handle) {
  if (hit(Op::kCreate, path)) return false;
  std::string p = path;
  if (p.empty() || !parentExists(p)) return false;
  Node* existing = node(p);
  if (existing && (existing->directory || (existing->attributes & kAttrReadOnly))) return false;
  Node& n = nodes_[p];
  n.directory = false;
  n.data.clear();
  n.attributes = attributes;
  n.time = n.date = 0;
  *handle = newHandle(p, true);
  return true;
}

bool TestPlatform::read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
  OpenFile* f = file(handle);
  // hit() runs even for a bad handle, with an empty path, so the call is still counted.
  const Fault* fault = hit(Op::kRead, f ? f->path : std::string());
  if (!f || (fault && fault->kind == FaultKind::kFail)) return false;
  Node* n = node(f->path);
  if (!n) return false;
  size_t size = n->data.size();
  size_t available = f->position < size ? size - f->position : 0;
  size_t take = count < available ? count : available;
  // A short fault takes shortBy bytes off what can be read, never below 0. With 100 bytes
  // available and shortBy 30, done is 70 and the position moves by 70.
  if (fault && fault->kind == FaultKind::kShort) take = take > fault->shortBy ? take - fault->shortBy : 0;
  if (take) std::memcpy(buffer, n->data.data() + f->position, take);
  f->position += static_cast<uint32_t>(take);
  *done = static_cast<uint16_t>(take);
  return true;
}

bool TestPlatform::write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
  OpenFile* f = file(handle);
  const Fault* fault = hit(Op::kWrite, f ? f->path : std::string());
  if (!f || !f->writable || (fault && fault->kind == FaultKind::kFail)) return false;
  Node* n = node(f->path);
  if (!n) return false;
  size_t take = count;
  if (fault && fault->kind == FaultKind::kShort) take = take > fault->shortBy ? take - fault->shortBy : 0;
  // Only growth past the file's current end uses disk space, and room is the capacity minus the
  // bytes in all nodes. With capacity 1000, 990 bytes used and a 20-byte write at the end of a
  // 10-byte file, growth is 20 and room is 10, so done is 10. That short count is how a full disk
  // shows.
  uint64_t used = bytesOnDisk();
  uint64_t end = static_cast<uint64_t>(f->position) + take;
  if (end > n->data.size()) {
    uint64_t growth = end - n->data.size();
    uint64_t room = diskCapacity_ > used ? diskCapacity_ - used : 0;
    if (growth > room) take -= static_cast<size_t>(growth - room);
  }
  if (take) {
    if (f->position + take > n->data.size()) n->data.resize(f->position + take);
    std::memcpy(n->data.data() + f->position, buffer, take);
  }
  f->position += static_cast<uint32_t>(take);
  *done = static_cast<uint16_t>(take);
  return true;
}

bool TestPlatform::seek(FileHandle handle, int32_t offset, SeekFrom from, uint32_t* position) {
  OpenFile* f = file(handle);
  if (hit(Op::kSeek, f ? f->path : std::string()) || !f) return false;
  Node* n = node(f->path);
  int64_t base = from == SeekFrom::kStart ? 0 : from == SeekFrom::kCurrent ? f->position
                                                                            : static_cast<int64_t>(n ? n->data.size() : 0);
  int64_t target = base + offset;
  // A target outside the 32-bit range fails and leaves the position unchanged; seeking past the
  // end is allowed, and a later write fills the gap with zeros.
  if (target < 0 || target > 0xFFFFFFFFll) return false;
  f->position = static_cast<uint32_t>(target);
  if (position) *position = f->position;
  return true;
}

void TestPlatform::close(FileHandle handle) {
  OpenFile* f = file(handle);
  hit(Op::kClose, f ? f->path : std::string());
  if (f) f->open = false;
}

// Directories are never removed. Handles still open on a removed file stay open, but their reads
// and writes then fail.
void TestPlatform::remove(const char* path) {
  if (hit(Op::kRemove, path)) return;
  Node* n = node(path);
  if (n && !n->directory) nodes_.erase(path);
}

bool TestPlatform::makeDirectory(const char* path) {
  if (hit(Op::kMakeDirectory, path)) return false;
  std::string p = path;
  if (p.empty() || exists(p) || !parentExists(p)) return false;
  addDirectory(p);
  return true;
}

bool TestPlatform::setAttributes(const char* path, uint8_t attributes) {
  if (hit(Op::kSetAttributes, path)) return false;
  Node* n = node(path);
  if (!n || n->directory) return false;
  n->attributes = attributes;
  return true;
}

bool TestPlatform::getAttributes(const char* path, uint8_t* attributes) {
  if (hit(Op::kGetAttributes, path)) return false;
  const Node* n = node(path);
  if (!n) return false;
  *attributes = n->directory ? kAttrDirectory : n->attributes;
  return true;
}

bool TestPlatform::setFileTime(FileHandle handle, uint16_t time, uint16_t date) {
  OpenFile* f = file(handle);
  if (hit(Op::kSetFileTime, f ? f->path : std::string()) || !f) return false;
  Node* n = node(f->path);
  if (!n) return false;
  n->time = time;
  n->date = date;
  return true;
}

// The requested size is ignored; only a scripted fault makes this fail.
bool TestPlatform::resizeProgramBlock(uint16_t) { return !hit(Op::kResizeProgramBlock, ""); }

WorkSegment* TestPlatform::allocateWorkSegment() {
  if (hit(Op::kAllocateWorkSegment, "")) return nullptr;
  // The same WorkSegment comes back on every call, refilled each time.
  if (!workSegment_) workSegment_ = std::make_unique<WorkSegment>();
  // Stale bytes, as a real machine's memory would hold.
  std::memset(workSegment_->bytes, 0xA5, sizeof workSegment_->bytes);
  return workSegment_.get();
}

void* TestPlatform::allocateBlock(uint32_t bytes) {
  if (hit(Op::kAllocateBlock, "")) return nullptr;
  ++blocksInUse_;
  // A request for zero bytes still gets one byte. blocksInUse_ rises here and falls in freeBlock,
  // so a nonzero value after a run counts blocks left unfreed.
  return new uint8_t[bytes ? bytes : 1];
}

void TestPlatform::freeBlock(void* block) {
  // A null block leaves the count unchanged.
  if (!block) return;
  --blocksInUse_;
  delete[] static_cast<uint8_t*>(block);
}

const uint8_t* TestPlatform::environmentBlock(uint16_t* size) {
  *size = static_cast<uint16_t>(environment_.size());
  return environment_.data();
}

void TestPlatform::consoleWrite(const uint8_t* bytes, uint16_t count) {
  console_.append(reinterpret_cast<const char*>(bytes), count);
}

KeyEvent TestPlatform::readKey() {
  // Once the script runs out, each read returns Enter (CR, scan 1Ch) and counts it in
  // keysPastScript_.
  if (keys_.empty()) {
    ++keysPastScript_;
    return KeyEvent{0x0D, 0x1C};
  }
  KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

void TestPlatform::biosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) {
  // The character and attribute are logged in hex and the count in decimal, e.g. "charattr 41 7
  // 3".
  videoLog_.push_back("charattr " + hex(character) + " " + hex(attribute) + " " + std::to_string(count));
  adapter_.writeCharAttr(character, attribute, count);
}

void TestPlatform::biosTeletype(uint8_t character) {
  videoLog_.push_back("teletype " + hex(character));
  adapter_.teletype(character);
}

void TestPlatform::biosSetMode(uint8_t mode) {
  videoLog_.push_back("mode " + hex(mode));
  adapter_.setMode(mode);
}

void TestPlatform::biosSetPaletteRegisters(const uint8_t table[17]) {
  videoLog_.push_back("palette registers");
  adapter_.setPaletteRegisters(table);
}

void TestPlatform::biosSetDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) {
  videoLog_.push_back("dac block " + std::to_string(first) + " " + std::to_string(count));
  adapter_.setDacBlock(first, count, rgb);
}

void TestPlatform::vesaSetMode(uint16_t mode) {
  videoLog_.push_back("vesa mode " + hex(mode));
  // A VESA mode goes to the same adapter setMode as a BIOS mode, as a 16-bit value.
  adapter_.setMode(mode);
}

void TestPlatform::vesaSetWindow(uint8_t window, uint16_t position) {
  videoLog_.push_back("window " + std::to_string(window) + " " + std::to_string(position));
  adapter_.setWindow(window, position);
}

// Port and video-memory writes go straight to the adapter and are not logged.
void TestPlatform::portWrite(uint16_t port, uint8_t value) { adapter_.portWrite(port, value); }

void TestPlatform::videoWrite(uint16_t offset, const uint8_t* bytes, uint16_t count) {
  adapter_.videoWrite(offset, bytes, count);
}

}  // namespace sfx
