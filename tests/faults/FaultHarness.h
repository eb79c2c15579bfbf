// Fault injection over whole runs.
//
// A small archive made by the real writer (shared prefixes, a folder tree,
// an empty last file, a text comment and a recovery record) is run through
// runProgram over the test double, once cleanly and then once per platform
// call with that call failing or coming up short. A recording layer between
// the core and the double names every call by the phase of the run it falls
// in and by what it touches (the archive handle, the recovery check's own
// handle, the dir temp file, the prefix store, an output file), so that each
// fault can be given the ending the program defines for it, and a failure
// message can say exactly which call it was.
//
// Four working directories are tried: an empty one; one already holding
// files of the same names, whose prompts are answered N and S; one whose
// program file has a damaged sector in the comment block, repaired with Y;
// and an empty one for the same files stored with the delta filter.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/double/TestPlatform.h"
#include "run/RunState.h"

namespace sfx::faults {

using Bytes = std::vector<uint8_t>;
using Op = TestPlatform::Op;

constexpr char kOwnPath[] = "C:\\SFX.EXE";

// Where in the run a call falls.
enum class Stage { kStartUp, kWalk, kRecovery, kComment, kDirectory, kCountingPass, kExtractionPass, kData };
// What a call touches.
enum class Target { kNone, kArchive, kSecondHandle, kRepairHandle, kDirTemp, kStore, kOutput };

struct Call {
  Op op;
  Stage stage;
  Target target;
  std::string path;
  uint16_t count = 0;  // reads and writes
  int occurrence = 0;  // 1-based among the calls of `op`
  bool prefixCopy = false;  // a write of a shared prefix read from the store
  std::string describe() const;
};

const char* opName(Op op);

// The archive the fault runs work on, built once.
struct Fixture {
  Bytes program;         // the self-extracting file
  Bytes damagedProgram;  // the same with one byte of the comment block changed
  uint32_t damagedAt = 0;
  uint32_t sectorSize = 0;
  uint32_t archiveStart = 0;
  uint32_t directoryOffset = 0;
  uint32_t recoveryBlock = 0;  // file positions of the two trailing blocks
  uint32_t commentBlock = 0;
  std::vector<std::string> directories;        // archive order
  std::vector<std::string> files;              // archive order
  std::map<std::string, Bytes> contents;       // by DOS path
  std::string commentText;
};

// The archive of a scenario: compressed, or stored with the delta filter.
const Fixture& fixture(bool stored = false);

// Passes every call to the double and records it.
class RecordingPlatform final : public Platform {
 public:
  RecordingPlatform(TestPlatform& inner, const Fixture& fixture) : inner_(inner), fixture_(fixture) {}

  const std::vector<Call>& calls() const { return calls_; }
  // The recorded calls of one operation, in order.
  std::vector<Call> callsOf(Op op) const;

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
  void freeBlock(void* block) override { inner_.freeBlock(block); }
  const uint8_t* environmentBlock(uint16_t* size) override { return inner_.environmentBlock(size); }
  void consoleWrite(const uint8_t* bytes, uint16_t count) override { inner_.consoleWrite(bytes, count); }
  KeyEvent readKey() override { return inner_.readKey(); }
  void biosWriteCharAttr(uint8_t c, uint8_t a, uint16_t n) override { inner_.biosWriteCharAttr(c, a, n); }
  void biosTeletype(uint8_t c) override { inner_.biosTeletype(c); }
  void biosSetMode(uint8_t mode) override { inner_.biosSetMode(mode); }
  void biosSetPaletteRegisters(const uint8_t table[17]) override { inner_.biosSetPaletteRegisters(table); }
  void biosSetDacBlock(uint8_t f, uint16_t n, const uint8_t* rgb) override { inner_.biosSetDacBlock(f, n, rgb); }
  void vesaSetMode(uint16_t mode) override { inner_.vesaSetMode(mode); }
  void vesaSetWindow(uint8_t w, uint16_t p) override { inner_.vesaSetWindow(w, p); }
  void portWrite(uint16_t port, uint8_t value) override { inner_.portWrite(port, value); }
  void videoWrite(uint16_t o, const uint8_t* b, uint16_t n) override { inner_.videoWrite(o, b, n); }

 private:
  struct Handle {
    std::string path;
    Target target;
  };
  Target targetOfPath(const std::string& path, OpenMode mode) const;
  const Handle* handle(FileHandle h) const;
  void record(Op op, Stage stage, Target target, const std::string& path, uint16_t count = 0);

  TestPlatform& inner_;
  const Fixture& fixture_;
  std::vector<Call> calls_;
  std::map<int, int> perOp_;
  std::map<FileHandle, Handle> handles_;
  Stage stage_ = Stage::kStartUp;
  bool archiveOpened_ = false;
};

enum class Scenario {
  kEmptyDirectory,  // nothing there before
  kExistingFiles,   // A.TXT and SUB\C.DAT already there; answered N, then S
  kDamagedSector,   // one damaged byte in the comment block; Y to the repair
  kStoredDelta,     // an empty directory, the archive stored and delta-coded
};
const Fixture& fixtureOf(Scenario scenario);
const char* scenarioName(Scenario scenario);

// One injected fault: the `occurrence`-th call of `op`, failing or short.
struct Injection {
  Op op;
  int occurrence = 0;
  TestPlatform::FaultKind kind = TestPlatform::FaultKind::kFail;
  uint16_t shortBy = 0;
  std::string pathContains;  // with occurrence 0: every call on such paths
  std::string describe() const;
};

struct Outcome {
  uint8_t exitCode = 0;
  std::string console;  // after the banner
  std::vector<Call> calls;
  TestPlatform* platform = nullptr;
};

// A finished run: the double holds the file system as the run left it.
class FaultedRun {
 public:
  FaultedRun(Scenario scenario, const std::vector<Injection>& faults, uint64_t diskCapacity = 0);
  const Outcome& outcome() const { return outcome_; }
  TestPlatform& platform() { return platform_; }

 private:
  TestPlatform platform_;
  RunState state_;
  Outcome outcome_;
};

// The paths the scenario puts in the working directory before the run.
const std::map<std::string, Bytes>& existingFiles();

// How a faulted run must end.
enum class Ending {
  kComplete,             // every file, "OK." and the summary
  kUnpackError,          // "Unpack error!" and the summary
  kNoFiles,              // "No files found!"
  kBadArchive,           // "Bad archive!"
  kCannotOpen,           // "Cannot open archive!" and nothing else
  kDirectoryError,       // "Error unpacking directory!"
  kSilentAfterHeader,    // nothing after the banner
  kSilentAfterComment,   // nothing after the comment's prompt was answered
  kNoMemory,             // "Not enough memory!" and the bell, exit code 8
  kAnyDefined,           // one of the endings above; only the safety rules are fixed
};
const char* endingName(Ending ending);

struct Expectation {
  Ending ending = Ending::kAnyDefined;
  std::vector<std::string> messages;  // must appear in the console
  std::vector<std::string> absent;    // must not appear
  bool dirTempMayRemain = false;
  bool storeMayRemain = false;  // only when its own removal failed
};

// What the program defines for `injection` hitting `call`.
Expectation expectationFor(const Call& call, const Injection& injection);

// Checks a finished run: the ending, and the rules that hold whatever
// happened (exit code, nothing outside the working directory, no file with
// wrong bytes, existing files kept, no temporary file left behind, no handle
// or memory block left, the program file never made worse). Returns the
// problems found, empty when none.
std::vector<std::string> checkRun(FaultedRun& run, Scenario scenario, const Expectation& expectation);

}  // namespace sfx::faults
