/*
 * Builds the two fixture archives, runs the extractor on a TestPlatform with injected faults,
 * labels every platform call it makes, predicts how a run must end when one call is faulted, and
 * checks a finished run against that prediction. fixture() packs a small folder tree on the host
 * once per kind and keeps only the program bytes, the entry list and the offsets of its blocks.
 * FaultedRun sets up the simulated disk, queued keys and faults, then runs through a
 * RecordingPlatform that forwards each call and records it as a Call. The recorder infers the
 * current stage from seeks and opens, using the fixture's offsets. expectationFor turns a Call and
 * an Injection into an Expectation, and checkRun compares the run's console, files, program file,
 * handles and blocks with it.
 */
#include "faults/FaultHarness.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "container/Format.h"
#include "pack/ArchiveReader.h"
#include "pack/Packer.h"
#include "platform/Bytes.h"
#include "run/Run.h"
#include "support/ArchiveBuilder.h"

namespace sfx::faults {

namespace {

// Gives the stage label that Call::describe prints inside the brackets.
const char* stageName(Stage stage) {
  switch (stage) {
    case Stage::kStartUp: return "start-up";
    case Stage::kWalk: return "trailer walk";
    case Stage::kRecovery: return "recovery check";
    case Stage::kComment: return "comment";
    case Stage::kDirectory: return "directory stream";
    case Stage::kCountingPass: return "counting pass";
    case Stage::kExtractionPass: return "extraction pass";
    case Stage::kData: return "data";
  }
  return "?";
}

// kNone maps to an empty string, but describe() leaves out the target altogether in that case.
const char* targetName(Target target) {
  switch (target) {
    case Target::kNone: return "";
    case Target::kArchive: return "archive handle";
    case Target::kSecondHandle: return "recovery handle";
    case Target::kRepairHandle: return "repair handle";
    case Target::kDirTemp: return "dir temp file";
    case Target::kStore: return "prefix store";
    case Target::kOutput: return "output file";
  }
  return "?";
}

// Writes the bytes in binary mode, replacing any existing file at that host path.
void writeHostFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole host file as binary through stream iterators; a file that cannot be opened
// yields empty Bytes.
Bytes readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compressible text: words from a small vocabulary, in CR LF lines.
Bytes wordText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"disk", "sector", "archive", "stream", "file", "the",
                                       "of", "and", "record", "window", "table", "code"};
  std::string text;
  // Spreads the seed by a multiplicative constant; the added 1 keeps seed 0 from starting the
  // generator at 0.
  uint32_t x = seed * 2654435761u + 1;
  while (text.size() < n) {
    // A linear congruential step. Its upper bits choose one of the 12 words, and about one
    // separator in nine is CR LF instead of a space.
    x = x * 1103515245u + 12345u;
    text += kWords[(x >> 16) % 12];
    text += (x >> 8) % 9 == 0 ? "\r\n" : " ";
  }
  // The loop can overshoot by part of a word, so the text is cut to exactly n bytes.
  text.resize(n);
  return Bytes(text.begin(), text.end());
}

Fixture buildFixture(bool stored) {
  Fixture f;
  // mkdtemp rewrites the Xs in place, which is why the pattern is a writable array rather than a
  // literal.
  char pattern[] = "/tmp/sfx86-faults-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string in = root + "/in";
  mkdir(in.c_str(), 0755);
  mkdir((in + "/SUB").c_str(), 0755);
  mkdir((in + "/SUB/DEEP").c_str(), 0755);

  // B.TXT shares 5,000 leading bytes with A.TXT (more than one copy piece),
  // D.DAT shares 100 with C.DAT across the DEEP folder record, C.DAT spans
  // two engine blocks, and Z.TXT is empty at the very end of the stream.
  Bytes a = wordText(7000, 1);
  // B.TXT begins with A's first 5,000 bytes, followed by 2,500 bytes of its own.
  Bytes b(a.begin(), a.begin() + 5000);
  Bytes bTail = wordText(2500, 2);
  // XOR with 0x55 always changes a byte, so B differs from A at offset 5000 and the shared prefix
  // ends at exactly 5,000 bytes.
  bTail[0] = static_cast<uint8_t>(a[5000] ^ 0x55);
  b.insert(b.end(), bTail.begin(), bTail.end());
  // D.DAT is built the same way: it shares C's first 100 bytes, and its byte 100 is forced to
  // differ from C's.
  Bytes c = test::patternBytes(24000, 3);
  Bytes d(c.begin(), c.begin() + 100);
  Bytes dTail = test::patternBytes(300, 4);
  dTail[0] = static_cast<uint8_t>(c[100] ^ 0x55);
  d.insert(d.end(), dTail.begin(), dTail.end());
  // Keys are DOS paths with backslashes. They are used as the keys of contents and are converted
  // to slashes only for the host copy.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"A.TXT", a}, {"B.TXT", b}, {"SUB\\C.DAT", c}, {"SUB\\DEEP\\D.DAT", d}, {"SUB\\DEEP\\Z.TXT", {}}};
  for (const auto& [dosPath, bytes] : files) {
    std::string host = dosPath;
    std::replace(host.begin(), host.end(), '\\', '/');
    writeHostFile(in + "/" + host, bytes);
    f.contents[dosPath] = bytes;
  }
  f.commentText = "Fault injection fixture.\r\nThree lines of comment text,\r\nno more.\r\n";
  // Twenty padding lines make the comment long enough to take up part of a sector, as the existing
  // comment says.
  for (int i = 0; i < 20; ++i) f.commentText += "Line of padding so the comment fills part of a sector.\r\n";
  writeHostFile(root + "/comment.txt", Bytes(f.commentText.begin(), f.commentText.end()));

  // Fixed dates, so that the directory stream and with it the whole layout
  // are the same in every run.
  const utimbuf stamp = {1000000000, 1000000000};
  // The two folders come last, after every file inside them is written, so no later write within
  // them changes their stamp.
  for (const char* host : {"/A.TXT", "/B.TXT", "/SUB/C.DAT", "/SUB/DEEP/D.DAT", "/SUB/DEEP/Z.TXT", "/SUB/DEEP", "/SUB"}) {
    utime((in + host).c_str(), &stamp);
  }

  pack::PackOptions options;
  options.output = root + "/FIXTURE.EXE";
  // Only A.TXT, B.TXT and the SUB folder are named; C.DAT, DEEP, D.DAT and Z.TXT are packed
  // because they sit inside SUB.
  options.inputs = {in + "/A.TXT", in + "/B.TXT", in + "/SUB"};
  options.comments = {pack::CommentSource{pack::CommentKind::kText, root + "/comment.txt"}};
  options.recovery = pack::RecoveryGeometry{1024, 8};
  options.stored = stored;
  // The delta filter is switched on only together with stored mode, which makes the stored fixture
  // its own scenario.
  options.delta = stored;
  pack::Log log;
  pack::packArchive(options, log);
  f.program = readHostFile(options.output);

  // The packed archive's own listing decides which paths count as files and which as folders, and
  // checkRun takes its file count from it.
  pack::ArchiveContents listing = pack::readArchiveContents(options.output);
  for (const pack::ArchiveEntry& entry : listing.entries) {
    (entry.directory ? f.directories : f.files).push_back(entry.path);
  }
  // The host tree is removed once the bytes are read, so each fixture lives only in memory.
  std::string command = "rm -rf '" + root + "'";
  if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << root;

  // Reads the DOS MZ header: the word at offset 2 is the byte count of the last 512-byte page and
  // the word at offset 4 is the page count.
  const uint8_t* p = f.program.data();
  const uint32_t lastPage = loadLe16(p + 2);
  const uint32_t pages = loadLe16(p + 4);
  // A last-page count of 0 means the final page is full. For example, pages 10 with lastPage 100
  // gives 9*512+100 = 4708, while pages 10 with lastPage 0 gives 5120.
  f.archiveStart = lastPage == 0 ? pages * 512 : (pages - 1) * 512 + lastPage;
  // This offset is relative to archiveStart; RecordingPlatform::seek adds archiveStart back before
  // it compares.
  f.directoryOffset = loadLe32(p + f.archiveStart + 6);
  const size_t end = f.program.size();
  // The recovery trailer sits in the file's last kBlockTrailerSize bytes. The comment's trailer
  // sits just before the recovery block, so the blocks are found by walking back from the end.
  const BlockTrailer recovery = parseBlockTrailer(p + end - kBlockTrailerSize);
  f.recoveryBlock = f.archiveStart + recovery.blockOffset;
  f.sectorSize = recovery.sectorSize;
  const BlockTrailer comment = parseBlockTrailer(p + f.recoveryBlock - kBlockTrailerSize);
  f.commentBlock = f.archiveStart + comment.blockOffset;

  // One byte inside the comment's stream: the files do not depend on it,
  // so whatever becomes of the repair, the extraction must stay exact.
  f.damagedProgram = f.program;
  f.damagedAt = f.commentBlock + 40;
  f.damagedProgram[f.damagedAt] ^= 0x5A;
  return f;
}

// Runs the program once with the work segment allocation failing. The console then holds the
// banner followed by the memory message.
std::string bannerText() {
  // The banner is whatever comes before the memory message.
  TestPlatform platform;
  platform.addFault({Op::kAllocateWorkSegment});
  RunState state;
  initRunState(state, platform);
  runProgram(state);
  const std::string all = platform.console();
  const std::string message = "Not enough memory!\a";
  // If the console is shorter than the message, the banner comes out empty instead of the offset
  // underflowing.
  return all.substr(0, all.size() >= message.size() ? all.size() - message.size() : 0);
}

// A tail longer than the text never matches; an empty tail always does.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Escapes CR, LF and BEL and shows other bytes outside printable ASCII as \xNN, so a console dump
// fits on one report line.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\a') out += "\\a";
    else if (c < 32 || c > 126) {
      char hex[8];
      // Eight bytes hold "\x", two hex digits and the terminator.
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// CR, 25 spaces, CR blanks the 25-character "Press any key to continue" prompt. A run that stops
// right after the comment ends with exactly this.
const std::string kErasePrompt = "\r" + std::string(25, ' ') + "\r";

}  // namespace

// kCount is not an operation; like any value outside the list, it yields "?".
const char* opName(Op op) {
  switch (op) {
    case Op::kOpen: return "open";
    case Op::kCreate: return "create";
    case Op::kRead: return "read";
    case Op::kWrite: return "write";
    case Op::kSeek: return "seek";
    case Op::kClose: return "close";
    case Op::kRemove: return "remove";
    case Op::kMakeDirectory: return "make directory";
    case Op::kSetAttributes: return "set attributes";
    case Op::kGetAttributes: return "get attributes";
    case Op::kSetFileTime: return "set file time";
    case Op::kResizeProgramBlock: return "resize program block";
    case Op::kAllocateWorkSegment: return "allocate WorkSegment";
    case Op::kAllocateBlock: return "allocate block";
    case Op::kCount: break;
  }
  return "?";
}

// Produces text such as "read #3 [extraction pass, dir temp file <path>, 7168 bytes]". The byte
// count is shown only for reads and writes, and " of shared prefix" only for output writes that
// were fed from the store.
std::string Call::describe() const {
  std::ostringstream s;
  s << opName(op) << " #" << occurrence << " [" << stageName(stage);
  if (target != Target::kNone) s << ", " << targetName(target);
  if (!path.empty()) s << " " << path;
  if (op == Op::kRead || op == Op::kWrite) s << ", " << count << " bytes";
  if (prefixCopy) s << " of shared prefix";
  s << "]";
  return s.str();
}

// Both function-local statics are built on the first call, whichever kind was asked for, and are
// reused for the rest of the process.
const Fixture& fixture(bool stored) {
  static const Fixture compressed = buildFixture(false);
  static const Fixture storedDelta = buildFixture(true);
  return stored ? storedDelta : compressed;
}

// Only kStoredDelta uses the stored fixture; every other scenario runs the compressed one.
const Fixture& fixtureOf(Scenario scenario) { return fixture(scenario == Scenario::kStoredDelta); }

const char* scenarioName(Scenario scenario) {
  switch (scenario) {
    case Scenario::kEmptyDirectory: return "empty directory";
    case Scenario::kExistingFiles: return "existing files answered N and S";
    case Scenario::kDamagedSector: return "damaged sector repaired with Y";
    case Scenario::kStoredDelta: return "stored with the delta filter";
  }
  return "?";
}

// Two files whose bytes differ from the archive's. kExistingFiles places them on the disk before
// the run, and checkRun requires them to be unchanged.
const std::map<std::string, Bytes>& existingFiles() {
  static const std::map<std::string, Bytes> files = {
      {"A.TXT", test::bytesOf("an older A.TXT that the user keeps")},
      {"SUB\\C.DAT", test::bytesOf("an older C.DAT that the user keeps")},
  };
  return files;
}

// occurrence 0 is left out of the text. A short of 0xFFFF is described as delivering nothing, and
// any other short as a byte count.
std::string Injection::describe() const {
  std::ostringstream s;
  s << opName(op);
  if (occurrence) s << " #" << occurrence;
  if (!pathContains.empty()) s << " on \"" << pathContains << "\"";
  if (kind == TestPlatform::FaultKind::kFail) {
    s << " fails";
  } else if (shortBy == 0xFFFF) {
    s << " delivers nothing";
  } else {
    s << " comes " << shortBy << " byte(s) short";
  }
  return s.str();
}

// --- RecordingPlatform. ---

std::vector<Call> RecordingPlatform::callsOf(Op op) const {
  // Keeps the calls of one operation in the order they were made, with their occurrence numbers as
  // recorded.
  std::vector<Call> out;
  for (const Call& c : calls_) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Occurrences are counted per operation from 1 across the whole run, whatever the target, so an
// Injection must use the same per-operation numbering.
void RecordingPlatform::record(Op op, Stage stage, Target target, const std::string& path, uint16_t count) {
  Call c;
  c.op = op;
  c.stage = stage;
  c.target = target;
  c.path = path;
  c.count = count;
  c.occurrence = ++perOp_[static_cast<int>(op)];
  calls_.push_back(c);
}

// The program's own path is the archive until the archive has been opened once. After that, a
// read-write open is the repair handle and any other open is the recovery check's second handle.
// Any unknown path counts as an output file.
Target RecordingPlatform::targetOfPath(const std::string& path, OpenMode mode) const {
  if (path == kOwnPath) {
    if (!archiveOpened_) return Target::kArchive;
    return mode == OpenMode::kReadWrite ? Target::kRepairHandle : Target::kSecondHandle;
  }
  if (path == kDirTempName) return Target::kDirTemp;
  if (path == kRepTempName) return Target::kStore;
  return Target::kOutput;
}

// Returns null for a handle the recorder never saw open, for instance after a failed open. Calls
// on it are then recorded with kNone and an empty path.
const RecordingPlatform::Handle* RecordingPlatform::handle(FileHandle h) const {
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : &it->second;
}

bool RecordingPlatform::open(const char* path, OpenMode mode, FileHandle* h) {
  const Target target = targetOfPath(path, mode);
  // Opening the dir temp file during the directory stage means the directory was written out and
  // is now read back, so the counting pass starts here. An open during the comment stage keeps the
  // comment label.
  if (target == Target::kDirTemp && stage_ == Stage::kDirectory) stage_ = Stage::kCountingPass;
  // The call is recorded before it is forwarded, so a faulted open is still counted and labelled.
  record(Op::kOpen, stage_, target, path);
  const bool ok = inner_.open(path, mode, h);
  if (ok) {
    // A handle is remembered only when the inner open succeeded.
    handles_[*h] = Handle{path, target};
    // archiveOpened_ is set only on success, so after a failed first open the next open of the own
    // path is still classed as the archive.
    if (target == Target::kArchive) archiveOpened_ = true;
  }
  return ok;
}

bool RecordingPlatform::create(const char* path, uint8_t attributes, FileHandle* h) {
  const Target target = targetOfPath(path, OpenMode::kReadWrite);
  record(Op::kCreate, stage_, target, path);
  const bool ok = inner_.create(path, attributes, h);
  if (ok) handles_[*h] = Handle{path, target};
  return ok;
}

bool RecordingPlatform::read(FileHandle h, void* buffer, uint16_t count, uint16_t* done) {
  const Handle* known = handle(h);
  record(Op::kRead, stage_, known ? known->target : Target::kNone, known ? known->path : "", count);
  return inner_.read(h, buffer, count, done);
}

bool RecordingPlatform::write(FileHandle h, const void* buffer, uint16_t count, uint16_t* done) {
  const Handle* known = handle(h);
  // This is computed before record() appends the new call, while calls_.back() is still the
  // previous call. A write is a prefix copy when the call just before it was a read of the store.
  const bool fromStore = !calls_.empty() && calls_.back().op == Op::kRead && calls_.back().target == Target::kStore;
  record(Op::kWrite, stage_, known ? known->target : Target::kNone, known ? known->path : "", count);
  calls_.back().prefixCopy = fromStore && calls_.back().target == Target::kOutput;
  return inner_.write(h, buffer, count, done);
}

bool RecordingPlatform::seek(FileHandle h, int32_t offset, SeekFrom from, uint32_t* position) {
  const Handle* known = handle(h);
  const Target target = known ? known->target : Target::kNone;
  Stage label = stage_;
  // The first seek on the dir temp file during counting is the rewind between passes. It already
  // belongs to the extraction pass.
  if (target == Target::kDirTemp && stage_ == Stage::kCountingPass) {
    stage_ = label = Stage::kExtractionPass;  // the rewind between the passes
  }
  if (target == Target::kArchive) {
    const uint32_t to = static_cast<uint32_t>(offset);
    // A seek from the end is how the trailer walk starts, wherever the run was before.
    if (from == SeekFrom::kEnd) {
      stage_ = label = Stage::kWalk;
    } else if (from == SeekFrom::kStart) {
      // The walk's seeks move between the stages; the recovery check's own
      // return to the record's start stays in the check.
      if (to == fixture_.recoveryBlock && stage_ != Stage::kRecovery) {
        label = Stage::kWalk;
        stage_ = Stage::kRecovery;
      } else if (to == fixture_.recoveryBlock - kBlockTrailerSize || to == fixture_.commentBlock - kBlockTrailerSize) {
        stage_ = label = Stage::kWalk;
      } else if (to == fixture_.commentBlock) {
        label = Stage::kWalk;
        stage_ = Stage::kComment;
      } else if (to == fixture_.archiveStart + fixture_.directoryOffset) {
        stage_ = label = Stage::kDirectory;
      } else if (to == fixture_.archiveStart + kArchiveHeaderSize) {
        stage_ = label = Stage::kData;
      }
    }
  }
  // label differs from stage_ only when the seek itself leaves a stage, as it does for the
  // recovery and comment blocks.
  record(Op::kSeek, label, target, known ? known->path : "");
  return inner_.seek(h, offset, from, position);
}

// Closes are not recorded and so cannot be faulted through an Injection; the handle is simply
// forgotten.
void RecordingPlatform::close(FileHandle h) {
  handles_.erase(h);
  inner_.close(h);
}

// The target is derived from the path, so removal of the temp files can be recognised by
// expectationFor.
void RecordingPlatform::remove(const char* path) {
  record(Op::kRemove, stage_, targetOfPath(path, OpenMode::kRead), path);
  inner_.remove(path);
}

bool RecordingPlatform::makeDirectory(const char* path) {
  record(Op::kMakeDirectory, stage_, Target::kNone, path);
  return inner_.makeDirectory(path);
}

bool RecordingPlatform::setAttributes(const char* path, uint8_t attributes) {
  record(Op::kSetAttributes, stage_, Target::kNone, path);
  return inner_.setAttributes(path, attributes);
}

bool RecordingPlatform::getAttributes(const char* path, uint8_t* attributes) {
  record(Op::kGetAttributes, stage_, targetOfPath(path, OpenMode::kRead), path);
  return inner_.getAttributes(path, attributes);
}

bool RecordingPlatform::setFileTime(FileHandle h, uint16_t time, uint16_t date) {
  const Handle* known = handle(h);
  record(Op::kSetFileTime, stage_, known ? known->target : Target::kNone, known ? known->path : "");
  return inner_.setFileTime(h, time, date);
}

bool RecordingPlatform::resizeProgramBlock(uint16_t paragraphs) {
  record(Op::kResizeProgramBlock, stage_, Target::kNone, "");
  return inner_.resizeProgramBlock(paragraphs);
}

WorkSegment* RecordingPlatform::allocateWorkSegment() {
  record(Op::kAllocateWorkSegment, stage_, Target::kNone, "");
  return inner_.allocateWorkSegment();
}

void* RecordingPlatform::allocateBlock(uint32_t bytes) {
  record(Op::kAllocateBlock, stage_, Target::kNone, "");
  return inner_.allocateBlock(bytes);
}

// --- Runs. ---

FaultedRun::FaultedRun(Scenario scenario, const std::vector<Injection>& faults, uint64_t diskCapacity) {
  // The run's setup follows the scenario: damaged bytes only for kDamagedSector, answers queued in
  // the order the prompts appear, and each Injection copied into a TestPlatform fault.
  const Fixture& f = fixtureOf(scenario);
  platform_.addDirectory("C:");
  platform_.addFile(kOwnPath, scenario == Scenario::kDamagedSector ? f.damagedProgram : f.program);
  switch (scenario) {
    case Scenario::kEmptyDirectory:
    case Scenario::kStoredDelta:
      // One key for the comment's prompt.
      platform_.pushKeys(" ");  // the comment's prompt
      break;
    case Scenario::kExistingFiles:
      platform_.addDirectory("SUB");
      for (const auto& [path, bytes] : existingFiles()) platform_.addFile(path, bytes);
      platform_.pushKeys(" NS");  // the comment, then A.TXT: N, C.DAT: S
      break;
    case Scenario::kDamagedSector:
      platform_.pushKeys("Y ");  // the repair, then the comment
      break;
  }
  for (const Injection& i : faults) {
    TestPlatform::Fault fault;
    fault.op = i.op;
    fault.occurrence = i.occurrence;
    fault.pathContains = i.pathContains;
    fault.kind = i.kind;
    fault.shortBy = i.shortBy;
    platform_.addFault(fault);
  }
  // A capacity of 0 leaves the platform's default disk size.
  if (diskCapacity) platform_.setDiskCapacity(diskCapacity);

  // The recorder exists only inside this constructor and records every call of the run.
  RecordingPlatform recorder(platform_, f);
  initRunState(state_, recorder);
  outcome_.exitCode = runProgram(state_);
  // Points state_ back at the platform itself, so that it no longer refers to the recorder, which
  // is destroyed when the constructor returns.
  state_.platform = &platform_;
  // The banner comes from its own faulted run, made once and reused by every FaultedRun.
  static const std::string banner = bannerText();
  const std::string& all = platform_.console();
  // Only the text after the banner is kept. A console that does not start with the banner is
  // marked, so no ending check can pass by chance.
  if (all.compare(0, banner.size(), banner) == 0) {
    outcome_.console = all.substr(banner.size());
  } else {
    outcome_.console = "<no banner> " + all;
  }
  outcome_.calls = recorder.calls();
  outcome_.platform = &platform_;
}

const char* endingName(Ending ending) {
  switch (ending) {
    case Ending::kComplete: return "complete";
    case Ending::kUnpackError: return "Unpack error!";
    case Ending::kNoFiles: return "No files found!";
    case Ending::kBadArchive: return "Bad archive!";
    case Ending::kCannotOpen: return "Cannot open archive!";
    case Ending::kDirectoryError: return "Error unpacking directory!";
    case Ending::kSilentAfterHeader: return "silent after the banner";
    case Ending::kSilentAfterComment: return "silent after the comment";
    case Ending::kNoMemory: return "Not enough memory!";
    case Ending::kAnyDefined: return "any defined ending";
  }
  return "?";
}

// Predicts the ending, the required and forbidden messages, and which temp files may remain, from
// the faulted call's operation, target and stage.
Expectation expectationFor(const Call& call, const Injection& injection) {
  using FaultKind = TestPlatform::FaultKind;
  Expectation e;
  const bool fails = injection.kind == FaultKind::kFail;
  // A short read counts as delivering nothing when the shortfall is at least the requested count.
  // For example, count 512 with shortBy 0xFFFF delivers nothing, while shortBy 1 delivers 511
  // bytes.
  const bool nothing = injection.kind == FaultKind::kShort && injection.shortBy >= call.count;
  const bool lost = fails || nothing;  // no byte came through
  const std::string kPrompt = "Press any key to continue";
  const std::string kDrrDamaged = "WARNING! DRR damaged! Continue/Unpack/Quit ?";

  switch (call.op) {
    case Op::kOpen:
      switch (call.target) {
        case Target::kArchive: e.ending = Ending::kCannotOpen; break;
        case Target::kSecondHandle:  // the check is passed over in silence
          e.ending = Ending::kComplete;
          e.absent = {"Ok.\r\n", "WRONG SECTOR", "Overwrite?"};
          break;
        case Target::kDirTemp:
          if (call.stage == Stage::kComment) {  // that comment is passed over
            e.ending = Ending::kComplete;
            e.absent = {kPrompt};
          } else {  // step 8: the run ends without a word, the file stays
            e.ending = Ending::kSilentAfterComment;
            e.dirTempMayRemain = true;
          }
          break;
        default: e.ending = Ending::kComplete; break;
      }
      break;

    case Op::kCreate:
      switch (call.target) {
        case Target::kDirTemp:
          if (call.stage == Stage::kComment) {  // the walk ends
            e.ending = Ending::kComplete;
            e.absent = {kPrompt};
          } else {  // step 7: the run ends without a word
            e.ending = Ending::kSilentAfterComment;
            e.dirTempMayRemain = true;
          }
          break;
        case Target::kStore:  // shared prefixes cannot be written
          e.ending = Ending::kUnpackError;
          e.messages = {"\r\nError: cannot write to TEMPFILE!\a\r\n"};
          break;
        default: e.ending = Ending::kComplete; break;  // made again after the folders
      }
      break;

    case Op::kRead:
      switch (call.target) {
        case Target::kArchive:
          switch (call.stage) {
            case Stage::kStartUp:
              // At start-up, a failed read of the MZ fields ends in "Bad archive!". A failure in
              // any other start-up read ends the run with no output after the banner.
              e.ending = call.count == kMzFieldsSize ? Ending::kBadArchive : Ending::kSilentAfterHeader;
              break;
            case Stage::kRecovery:
              e.ending = Ending::kComplete;
              if (lost) e.messages = {kDrrDamaged};
              break;
            case Stage::kComment:
              e.ending = Ending::kComplete;
              if (lost) e.messages = {"Error unpacking COMMENT!\r\n"};
              else e.messages = {kPrompt};
              break;
            case Stage::kDirectory:
              // Losing a directory read leaves the comment's dir temp file on disk, which is
              // allowed.
              e.ending = lost ? Ending::kDirectoryError : Ending::kComplete;
              e.dirTempMayRemain = lost;
              break;
            case Stage::kData:
              e.ending = lost ? Ending::kUnpackError : Ending::kComplete;
              break;
            default:
              e.ending = Ending::kComplete;  // the walk ends
              break;
          }
          break;
        case Target::kSecondHandle:  // the record lies behind: no read may come short
          e.ending = Ending::kComplete;
          e.messages = {"READ ERROR!\r\n\r\n"};
          break;
        case Target::kDirTemp:
          if (call.stage == Stage::kComment) {
            e.ending = Ending::kComplete;
            e.messages = {kPrompt};
          } else if (call.count != 7168) {
            e.ending = Ending::kComplete;  // the refill behind the last record
          } else if (lost) {  // the first window of a pass
            e.ending = Ending::kNoFiles;
          } else {  // records lost: the directory was not read back whole
            e.ending = call.stage == Stage::kCountingPass ? Ending::kDirectoryError : Ending::kUnpackError;
          }
          break;
        case Target::kStore:
          e.ending = Ending::kUnpackError;
          e.messages = {"<REP:Read-error!>"};
          break;
        default: break;
      }
      break;

    case Op::kWrite:
      switch (call.target) {
        case Target::kDirTemp:  // what the disk did not take cannot be used
          if (call.stage == Stage::kComment) {
            e.ending = Ending::kComplete;
            e.messages = {"Error unpacking COMMENT!\r\n"};
          } else {
            e.ending = Ending::kDirectoryError;
          }
          break;
        case Target::kStore:
          e.ending = Ending::kUnpackError;
          e.messages = {"\r\nError: cannot write to TEMPFILE!\a\r\n"};
          break;
        case Target::kOutput:
          e.ending = Ending::kUnpackError;
          // The message depends on whether the failed output write was copying a shared prefix
          // from the store.
          e.messages = {call.prefixCopy ? "<REP:Write-error!>" : "\r\nError: cannot write to file! DISK FULL?\a\r\n"};
          break;
        case Target::kRepairHandle:  // the sector stays damaged, and says so
          e.ending = Ending::kComplete;
          e.messages = {"<WRITE ERROR!>"};
          break;
        default: e.ending = Ending::kComplete; break;
      }
      break;

    case Op::kSeek:
      switch (call.target) {
        case Target::kArchive:
          switch (call.stage) {
            // A failed archive seek at start-up, before the directory or before the data ends in
            // "Bad archive!"; during the walk or the checks, the run still completes.
            case Stage::kStartUp: e.ending = Ending::kBadArchive; break;
            case Stage::kDirectory:
              e.ending = Ending::kBadArchive;
              e.dirTempMayRemain = true;  // the comment's
              break;
            case Stage::kData: e.ending = Ending::kBadArchive; break;
            default: e.ending = Ending::kComplete; break;
          }
          break;
        case Target::kSecondHandle:
          e.ending = Ending::kComplete;
          e.messages = {"READ ERROR!\r\n\r\n"};
          break;
        case Target::kRepairHandle:
          e.ending = Ending::kComplete;
          e.messages = {"<WRITE ERROR!>"};
          break;
        case Target::kStore: e.ending = Ending::kUnpackError; break;
        case Target::kDirTemp: e.ending = Ending::kNoFiles; break;  // the rewind: nothing read back
        default: e.ending = Ending::kComplete; break;
      }
      break;

    // Without the parity buffer, the recovery check is skipped with a message and extraction still
    // completes.
    case Op::kAllocateBlock:
      e.ending = Ending::kComplete;
      e.messages = {"Not enough mem for DRR-check\r\n"};
      break;
    case Op::kResizeProgramBlock:
    case Op::kAllocateWorkSegment:
      // Both allocation failures end in the memory message, for which checkRun expects exit code
      // 8.
      e.ending = Ending::kNoMemory;
      break;
    case Op::kRemove:  // only the temporary files are removed in a run that goes well
      e.ending = Ending::kComplete;
      e.dirTempMayRemain = call.target == Target::kDirTemp;
      e.storeMayRemain = call.target == Target::kStore;
      break;
    case Op::kMakeDirectory:
    case Op::kGetAttributes:
    case Op::kSetAttributes:
    case Op::kSetFileTime:
      e.ending = Ending::kComplete;
      break;
    // Any other operation leaves e as constructed.
    default: break;
  }
  return e;
}

// Collects every difference between the run and the expectation as a readable line. When there are
// any, it appends the console with the comment text shortened to "<comment>".
std::vector<std::string> checkRun(FaultedRun& run, Scenario scenario, const Expectation& expectation) {
  std::vector<std::string> problems;
  const Fixture& f = fixtureOf(scenario);
  TestPlatform& platform = run.platform();
  const Outcome& outcome = run.outcome();
  const std::string& console = outcome.console;
  auto problem = [&](const std::string& text) { problems.push_back(text); };

  // --- The ending. ---
  const std::string count = std::to_string(f.files.size());
  // With five file entries listed, this is "\r\nOK.\r\n5 of 5 files.\r\n".
  const std::string summaryAll = "\r\nOK.\r\n" + count + " of " + count + " files.\r\n";
  // Only the memory failure may exit non-zero; any other ending must exit 0.
  const uint8_t wantExit = expectation.ending == Ending::kNoMemory ? 8 : 0;
  if (outcome.exitCode != wantExit) problem("exit code " + std::to_string(outcome.exitCode));
  bool endingOk = true;
  switch (expectation.ending) {
    case Ending::kComplete: endingOk = endsWith(console, summaryAll); break;
    case Ending::kUnpackError:
      // After an unpack error the count line is still printed, but "OK." must not appear anywhere.
      endingOk = contains(console, "\r\nUnpack error!\r\n") && endsWith(console, " files.\r\n") &&
                 !contains(console, "OK.\r\n");
      break;
    case Ending::kNoFiles: endingOk = endsWith(console, "No files found!\r\n"); break;
    case Ending::kBadArchive: endingOk = endsWith(console, "Bad archive!\r\n"); break;
    // Nothing at all may follow the banner except this message.
    case Ending::kCannotOpen: endingOk = console == "Cannot open archive!\r\n"; break;
    case Ending::kDirectoryError: endingOk = endsWith(console, "Error unpacking directory!\r\n"); break;
    case Ending::kSilentAfterHeader: endingOk = console.empty(); break;
    case Ending::kSilentAfterComment: endingOk = endsWith(console, kErasePrompt); break;
    case Ending::kNoMemory: endingOk = console == "Not enough memory!\a"; break;
    // This accepts nearly any output that ends a line, as well as empty output; it rules out only
    // a console cut off mid-line.
    case Ending::kAnyDefined:
      endingOk = endsWith(console, " files.\r\n") || endsWith(console, "No files found!\r\n") ||
                 endsWith(console, "Bad archive!\r\n") || endsWith(console, "Error unpacking directory!\r\n") ||
                 endsWith(console, kErasePrompt) || endsWith(console, "\r\n") || console.empty();
      break;
  }
  if (!endingOk) problem(std::string("expected the ending \"") + endingName(expectation.ending) + "\"");
  for (const std::string& m : expectation.messages) {
    if (!contains(console, m)) problem("missing message \"" + printable(m) + "\"");
  }
  for (const std::string& m : expectation.absent) {
    if (contains(console, m)) problem("unexpected message \"" + printable(m) + "\"");
  }

  // --- Nothing but the archive's own entries appears, and only inside. ---
  std::set<std::string> allowed = {"C:", kOwnPath};
  for (const std::string& d : f.directories) allowed.insert(d);
  for (const std::string& p : f.files) allowed.insert(p);
  if (scenario == Scenario::kExistingFiles) {
    allowed.insert("SUB");
    for (const auto& entry : existingFiles()) allowed.insert(entry.first);
  }
  for (const std::string& path : platform.paths()) {
    // The two temp files are judged by the expectation, not by the allowed set.
    if (path == kDirTempName) {
      if (!expectation.dirTempMayRemain) problem("the dir temp file was left behind");
    } else if (path == kRepTempName) {
      if (!expectation.storeMayRemain) problem("the prefix store was left behind");
    } else if (!allowed.count(path)) {
      problem("unexpected path created: \"" + printable(path) + "\"");
    }
  }

  // --- Every file is whole or absent; the user's files are kept. ---
  for (const std::string& path : f.files) {
    const TestPlatform::Node* node = platform.node(path);
    const auto existing = existingFiles().find(path);
    // In kExistingFiles, A.TXT gets N and C.DAT gets S, so both must keep their old bytes and an
    // attribute of exactly kAttrArchive.
    if (scenario == Scenario::kExistingFiles && existing != existingFiles().end()) {
      if (!node || node->directory || node->data != existing->second || node->attributes != kAttrArchive) {
        problem("the user's own " + path + " was changed without a Y or A");
      }
      continue;
    }
    // An absent file is not an error here; the "OK." check below decides whether its absence was
    // announced.
    if (!node) continue;
    if (node->directory || node->data != f.contents.at(path)) {
      problem(path + " holds wrong bytes (" + std::to_string(node->data.size()) + " of " +
              std::to_string(f.contents.at(path).size()) + ")");
    }
  }

  // --- "OK." means every file is there, unless its line said otherwise. ---
  if (contains(console, "\r\nOK.\r\n")) {
    for (const std::string& path : f.files) {
      if (platform.exists(path)) continue;
      const std::string line = "Extracting \"" + path + "\" .";
      const size_t at = console.find(line);
      // The file's own line runs up to the next "Extracting" line. When there is none, substr with
      // npos takes the rest of the console.
      const size_t next = at == std::string::npos ? at : console.find("Extracting \"", at + 1);
      const std::string said = at == std::string::npos ? "" : console.substr(at, next - at);
      // Only a skipped file or one that could not be created may be missing under "OK.".
      if (!contains(said, " File skipped") && !contains(said, "  Cannot create file")) {
        problem("\"OK.\" although " + path + " is missing without a word");
      }
    }
  }

  // --- The program file is never made worse; "*" means a sector written. ---
  const TestPlatform::Node* own = platform.node(kOwnPath);
  if (!own) {
    problem("the program file is gone");
  } else if (scenario != Scenario::kDamagedSector) {
    if (own->data != f.program) problem("the program file was changed");
  } else {
    Bytes expected = f.program;
    // The repair counts as done when the damaged byte holds its original value again. The expected
    // image is then the original program, and otherwise it keeps the damaged byte; any other
    // change is an error.
    const bool repaired = own->data.size() == expected.size() && own->data[f.damagedAt] == expected[f.damagedAt];
    if (!repaired) expected[f.damagedAt] = f.damagedProgram[f.damagedAt];
    if (own->data != expected) problem("the repair wrote wrong bytes into the program file");
    // A "*" only for a sector really written; a write that failed part of
    // the way may leave the damaged byte mended and still be reported.
    const size_t stars = std::count(console.begin(), console.end(), '*');
    // At most one sector was damaged, so a repaired run may show one "*" and an unrepaired run
    // none.
    if (stars > (repaired ? 1u : 0u)) {
      problem(std::to_string(stars) + " sector(s) shown as rebuilt, " + (repaired ? "1" : "0") + " written");
    }
  }

  if (platform.openHandles() != 0) problem(std::to_string(platform.openHandles()) + " handle(s) left open");
  // blocksInUse counts blocks from allocateBlock; the only one the shown code names is the parity
  // buffer of the recovery check.
  if (platform.blocksInUse() != 0) problem("the parity buffer was not freed");

  if (!problems.empty()) {
    std::string shown = console;
    // The long comment text is replaced in the dump so that the report stays short.
    const size_t comment = shown.find(f.commentText);
    if (comment != std::string::npos) shown.replace(comment, f.commentText.size(), "<comment>");
    problems.push_back("console: \"" + printable(shown) + "\"");
  }
  return problems;
}

}  // namespace sfx::faults
