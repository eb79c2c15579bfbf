// Every platform call of a whole run, failing or coming up short in turn.
//
// One sweep per operation kind: a clean run lists the calls of that kind,
// then each one is made to fail (and, for reads and writes, to deliver one
// byte too few or nothing at all) in a run of its own, in each of the three
// working directories of the harness. Each run must end as the program
// defines for that call, and the safety rules of checkRun must hold.
#include <gtest/gtest.h>

#include "faults/FaultHarness.h"

namespace sfx::faults {
namespace {

using FaultKind = TestPlatform::FaultKind;

constexpr Scenario kScenarios[] = {Scenario::kEmptyDirectory, Scenario::kExistingFiles,
                                   Scenario::kDamagedSector, Scenario::kStoredDelta};

struct Variant {
  FaultKind kind;
  uint16_t shortBy;
};
const std::vector<Variant> kFailOnly = {{FaultKind::kFail, 0}};
const std::vector<Variant> kFailOrShort = {{FaultKind::kFail, 0}, {FaultKind::kShort, 1}, {FaultKind::kShort, 0xFFFF}};

// Runs every call of `op` of a clean run with each variant; reports every
// run that breaks its expectation, naming the call.
void sweep(Op op, const std::vector<Variant>& variants) {
  int runs = 0;
  for (Scenario scenario : kScenarios) {
    FaultedRun clean(scenario, {});
    std::vector<Call> calls;
    for (const Call& c : clean.outcome().calls) {
      if (c.op == op) calls.push_back(c);
    }
    for (const Call& call : calls) {
      for (const Variant& v : variants) {
        Injection injection{op, call.occurrence, v.kind, v.shortBy, ""};
        FaultedRun faulted(scenario, {injection});
        ++runs;
        // The calls up to the faulted one are those of the clean run.
        const Call* hit = nullptr;
        for (const Call& c : faulted.outcome().calls) {
          if (c.op == op && c.occurrence == call.occurrence) hit = &c;
        }
        ASSERT_NE(hit, nullptr) << call.describe() << " did not happen again";
        const Expectation expectation = expectationFor(*hit, injection);
        const std::vector<std::string> problems = checkRun(faulted, scenario, expectation);
        if (problems.empty()) continue;
        std::string text;
        for (const std::string& p : problems) text += "\n  " + p;
        ADD_FAILURE() << scenarioName(scenario) << ": " << injection.describe() << " at " << hit->describe()
                      << ", expected \"" << endingName(expectation.ending) << "\":" << text;
      }
    }
  }
  EXPECT_GT(runs, 0);
}

TEST(FaultFixture, CleanRunsExtractEverything) {
  const Fixture& f = fixture();
  // The fixture has what the sweeps are meant to reach.
  ASSERT_EQ(f.files.size(), 5u);
  ASSERT_EQ(f.directories.size(), 2u);
  EXPECT_LT(f.commentBlock, f.damagedAt);
  EXPECT_LT(f.damagedAt + 16, f.recoveryBlock);

  for (Scenario scenario : kScenarios) {
    SCOPED_TRACE(scenarioName(scenario));
    FaultedRun run(scenario, {});
    Expectation complete;
    complete.ending = Ending::kComplete;
    std::vector<std::string> problems = checkRun(run, scenario, complete);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    const std::string& console = run.outcome().console;
    EXPECT_NE(console.find(f.commentText), std::string::npos);
    EXPECT_TRUE(run.platform().exists("SUB\\DEEP\\Z.TXT"));
    if (scenario == Scenario::kExistingFiles) {
      EXPECT_NE(console.find("Extracting \"A.TXT\" .\r\n File exists, overwrite? (Y/N/A/S) File skipped\r\n"),
                std::string::npos);
      EXPECT_NE(console.find("Extracting \"SUB\\C.DAT\" .\r\n File exists, overwrite? (Y/N/A/S) File skipped\r\n"),
                std::string::npos);
    }
    if (scenario == Scenario::kDamagedSector) {
      EXPECT_NE(console.find("WRONG SECTOR, AREA: "), std::string::npos);
      EXPECT_NE(console.find("Bad sector(s) found!  Overwrite?*\r\n\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(console.substr(0, 7), "Ok.\r\n\r\n");
    }
    // The store and a directory tree are really in use, and the stored
    // archive is read in the stored method's chunks.
    int storeWrites = 0;
    int chunkReads = 0;
    for (const Call& c : run.outcome().calls) {
      storeWrites += c.op == Op::kWrite && c.target == Target::kStore;
      chunkReads += c.op == Op::kRead && c.stage == Stage::kData && c.count == 63488;
    }
    EXPECT_GE(storeWrites, 2);
    EXPECT_EQ(chunkReads > 0, scenario == Scenario::kStoredDelta);
  }
}

TEST(Faults, FailedOpen) { sweep(Op::kOpen, kFailOnly); }
TEST(Faults, FailedCreate) { sweep(Op::kCreate, kFailOnly); }
TEST(Faults, FailedOrShortRead) { sweep(Op::kRead, kFailOrShort); }
TEST(Faults, FailedOrShortWrite) { sweep(Op::kWrite, kFailOrShort); }
TEST(Faults, FailedSeek) { sweep(Op::kSeek, kFailOnly); }

// The other calls: a temporary file that cannot be removed, a directory, a
// date or attributes that cannot be set, the attribute query behind a
// failed existence test, and memory.
TEST(Faults, FailedDirectoryDateAttributesOrMemory) {
  for (Op op : {Op::kRemove, Op::kMakeDirectory, Op::kGetAttributes, Op::kSetAttributes, Op::kSetFileTime,
                Op::kAllocateBlock, Op::kResizeProgramBlock, Op::kAllocateWorkSegment}) {
    SCOPED_TRACE(opName(op));
    sweep(op, kFailOnly);
  }
}

// An output file that cannot be created at all is passed over with its own
// line; the files around it, also one that shares its leading bytes, are
// still written whole, and the run is no failure.
TEST(Faults, OutputFileThatCannotBeCreated) {
  const Fixture& f = fixture();
  for (const std::string& path : f.files) {
    SCOPED_TRACE(path);
    FaultedRun run(Scenario::kEmptyDirectory, {Injection{Op::kCreate, 0, FaultKind::kFail, 0, path}});
    Expectation e;
    e.ending = Ending::kAnyDefined;
    e.messages = {"Extracting \"" + path + "\" .  Cannot create file\r\n", "\r\nOK.\r\n"};
    for (const std::string& p : checkRun(run, Scenario::kEmptyDirectory, e)) ADD_FAILURE() << p;
    EXPECT_FALSE(run.platform().exists(path));
    for (const std::string& other : f.files) {
      if (other != path) EXPECT_EQ(run.platform().fileData(other), f.contents.at(other)) << other;
    }
  }
}

// A disk that fills up at any point: the run ends in one of its defined
// ways, no file is left with wrong bytes, and with room enough it completes.
TEST(Faults, DiskFillingUp) {
  // Fine steps: every temporary file and output file fills the disk at
  // some point of some run.
  for (Scenario scenario : {Scenario::kEmptyDirectory, Scenario::kStoredDelta}) {
    SCOPED_TRACE(scenarioName(scenario));
    const Fixture& f = fixtureOf(scenario);
    uint64_t needed = f.program.size();
    for (const auto& entry : f.contents) needed += entry.second.size();
    // The two temporary files at their largest: the comment or the
    // directory, and the longest shared prefix.
    needed += 7 * 28 + 5000 + f.commentText.size();
    for (uint64_t room = f.program.size(); room <= needed; room += 97) {
      FaultedRun run(scenario, {}, room);
      Expectation e;
      e.ending = room >= needed ? Ending::kComplete : Ending::kAnyDefined;
      for (const std::string& p : checkRun(run, scenario, e)) ADD_FAILURE() << "disk of " << room << " bytes: " << p;
    }
  }
}

}  // namespace
}  // namespace sfx::faults
