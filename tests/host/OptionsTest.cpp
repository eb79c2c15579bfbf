// The real sfx86 binary's options: the working folder (-d), the overwrite
// mode set before the run (-o, -n), the archive listed and tested by the
// writer's reader (-l, -t), --help and --version, mistakes in the
// arguments, and a run cut off by a signal while it waits for a key, which
// must leave neither temporary nor half-written files behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "host/HostTestSupport.h"
#include "platform/host/HostPlatform.h"
#include "platform/host/Interruption.h"
#include "run/RunState.h"

namespace sfx {
namespace {

using test::exists;
using test::readFile;
using test::runSfx86;
using test::writeFile;

test::RunResult runPack(const std::vector<std::string>& arguments) {
  return test::runBinary(SFX86_PACK_BINARY, arguments, ".");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Names in the current folder other than those given, one a line.
std::string strayNames(const std::vector<std::string>& expected) {
  std::string command = "ls -A";
  for (const std::string& name : expected) command += " | grep -vx '" + name + "'";
  std::string names;
  FILE* p = popen(command.c_str(), "r");
  char line[512];
  while (p && fgets(line, sizeof line, p)) names += line;
  if (p) pclose(p);
  return names;
}

class Options : public testing::Test {
 protected:
  // SETUP.EXE holds in/A.TXT, in/SUB/B.TXT (a long file sharing its first
  // bytes with A.TXT, so the run keeps its shared-prefix store) and a text
  // comment, behind a recovery record.
  void SetUp() override {
    mkdir("in", 0755);
    mkdir("in/sub", 0755);
    writeFile("in/a.txt", shared() + "alpha");
    writeFile("in/sub/b.txt", shared() + std::string(3000, 'b'));
    writeFile("note.txt", "Welcome.\n");
    const test::RunResult r = runPack({"-o", "SETUP.EXE", "--comment", "note.txt", "--recovery", "64x4", "in/."});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  static std::string shared() { return std::string(200, 's'); }

  test::ScratchDirectory scratch_;
};

TEST_F(Options, WorkingFolderIsMadeWhenMissing) {
  const test::RunResult r = runSfx86({"-d", "out/deeper", "SETUP.EXE"}, scratch_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.out, "OK.\r\n")) << r.out;
  EXPECT_EQ(readFile("out/deeper/A.TXT"), shared() + "alpha");
  EXPECT_EQ(readFile("out/deeper/SUB/B.TXT"), shared() + std::string(3000, 'b'));
  EXPECT_EQ(strayNames({"in", "note.txt", "SETUP.EXE", "out"}), "") << "nothing in the current folder";
  EXPECT_EQ(test::modeOf("out") & 0700, 0700u);

  // An existing folder is used as it is; paths given for the program file
  // and the screenshots stay relative to where sfx86 was started.
  mkdir("there", 0755);
  const test::RunResult again = runSfx86({"--screenshots", "shots", "-d", "there", "SETUP.EXE"}, scratch_.path());
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(exists("there/A.TXT"));
  EXPECT_TRUE(exists("shots")) << "made before the run moved";
  EXPECT_FALSE(exists("there/shots"));
}

TEST_F(Options, WorkingFolderThatCannotBeMadeIsRefused) {
  writeFile("plain", "x");
  const test::RunResult r = runSfx86({"-d", "plain/sub", "SETUP.EXE"}, scratch_.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "sfx86: cannot work in plain/sub: ")) << r.err;
}

TEST_F(Options, OverwriteModeIsSetBeforeTheRun) {
  struct Case {
    std::vector<std::string> options;
    std::string keys;
    std::string a;  // A.TXT afterwards
    std::string shown;
  } const cases[] = {
      {{"-o"}, "", shared() + "alpha", "Extracting \"A.TXT\" . Overwrite"},
      {{"-n"}, "", "mine", "Extracting \"A.TXT\" . File skipped\r\n"},
      // Without either the program asks; "n" answers for A.TXT.
      {{}, "n", "mine", "File exists, overwrite? (Y/N/A/S)"},
  };
  for (const Case& c : cases) {
    writeFile("A.TXT", "mine");
    unlink("SUB/B.TXT");
    std::vector<std::string> arguments = c.options;
    arguments.push_back("SETUP.EXE");
    const test::RunResult r = runSfx86(arguments, scratch_.path(), c.keys);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile("A.TXT"), c.a) << c.shown;
    EXPECT_TRUE(contains(r.out, c.shown)) << r.out;
    EXPECT_EQ(contains(r.out, "(Y/N/A/S)"), c.options.empty()) << c.shown;
    EXPECT_EQ(readFile("SUB/B.TXT"), shared() + std::string(3000, 'b')) << "a missing file is made";
  }
}

TEST_F(Options, ListAndTestAreThoseOfTheWriter) {
  struct Case {
    const char* what;
    const char* sfx86Option;
    const char* packOption;
    bool damage;
    int exitCode;
  } const cases[] = {
      {"list", "-l", "-L", false, 0},
      {"test", "-t", "-t", false, 0},
      {"test damaged", "-t", "-t", true, 1},
  };
  const std::string good = readFile("SETUP.EXE");
  for (const Case& c : cases) {
    std::string bytes = good;
    if (c.damage) {
      // A byte of the archive, behind the program in front of it (the MZ
      // header's page fields give its size).
      const auto u = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(bytes[i])); };
      const size_t lastPage = u(2) | u(3) << 8, pages = u(4) | u(5) << 8;
      const size_t archiveStart = lastPage == 0 ? pages * 512 : (pages - 1) * 512 + lastPage;
      bytes[archiveStart + (bytes.size() - archiveStart) / 3] ^= 0x20;
    }
    writeFile("CHECK.EXE", bytes);
    const test::RunResult own = runSfx86({c.sfx86Option, "CHECK.EXE"}, scratch_.path());
    const test::RunResult writer = runPack({c.packOption, "CHECK.EXE"});
    EXPECT_EQ(own.exitCode, c.exitCode) << c.what << own.err;
    EXPECT_EQ(writer.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(own.out, writer.out) << c.what;
    EXPECT_EQ(own.err.empty(), writer.err.empty()) << c.what;
    EXPECT_EQ(strayNames({"in", "note.txt", "SETUP.EXE", "CHECK.EXE"}), "") << c.what << ": nothing unpacked";
  }
  EXPECT_TRUE(contains(runSfx86({"-l", "SETUP.EXE"}, scratch_.path()).out, "SUB\\B.TXT"));
  const test::RunResult damaged = runSfx86({"-t", "CHECK.EXE"}, scratch_.path());
  EXPECT_TRUE(contains(damaged.out, "CHECK.EXE: DAMAGED\n")) << damaged.out;
  EXPECT_EQ(damaged.err.rfind("sfx86: CHECK.EXE: ", 0), 0u) << "headed by its own name: " << damaged.err;
}

TEST_F(Options, MistakesPrintTheUsageAndExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"-o", "-n", "SETUP.EXE"},       {"-d"},
      {"-d", "", "SETUP.EXE"},         {"-l", "-d", "out", "SETUP.EXE"},
      {"-t", "-o", "SETUP.EXE"},       {"-l", "-t", "SETUP.EXE"},
      {"-l"},                          {"-o"},
      {"--screenshots", "shots", "-l", "SETUP.EXE"},
      {"-q", "SETUP.EXE"},             {"-d", "out", "A.EXE", "B.EXE"},
  };
  for (const auto& arguments : cases) {
    const test::RunResult r = runSfx86(arguments, scratch_.path());
    EXPECT_EQ(r.exitCode, 2) << arguments[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: sfx86 [-d DIR] [-o | -n] [--screenshots DIR] FILE", 0), 0u) << r.err;
  }
  EXPECT_FALSE(exists("out"));
  EXPECT_FALSE(exists("shots"));
  // "--" ends the options, for a file whose name begins with a dash.
  rename("SETUP.EXE", "-SETUP.EXE");
  EXPECT_TRUE(contains(runSfx86({"-o", "--", "-SETUP.EXE"}, scratch_.path()).out, "OK.\r\n"));
}

TEST_F(Options, HelpAndVersion) {
  const test::RunResult help = runSfx86({"--help"}, scratch_.path());
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"-d DIR", "-o ", "-n ", "-l ", "-t ", "--screenshots DIR", "--version"}) {
    EXPECT_TRUE(contains(help.out, option)) << option;
  }
  for (const char* program : {SFX86_BINARY, SFX86_PACK_BINARY}) {
    const test::RunResult version = test::runBinary(program, {"--version"}, ".");
    EXPECT_EQ(version.exitCode, 0);
    const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
    EXPECT_EQ(version.out.rfind(name + " 1.", 0), 0u) << version.out;
    EXPECT_TRUE(contains(version.out, ", MIT License\n")) << version.out;
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << "one line";
  }
}

// --- Interruptions. ---

// sfx86 with its keys from a pipe that stays open, so that it waits at
// each key prompt until the test sends something or ends it.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string>& arguments) {
    int keys[2], screen[2];
    if (pipe(keys) != 0 || pipe(screen) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(keys[0], 0);
      dup2(screen[1], 1);
      close(keys[1]);
      close(screen[0]);
      std::vector<std::string> copies = arguments;
      std::vector<char*> argv{const_cast<char*>(SFX86_BINARY)};
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(SFX86_BINARY, argv.data());
      _exit(127);
    }
    close(keys[0]);
    close(screen[1]);
    keys_ = keys[1];
    screen_ = screen[0];
  }
  ~HeldRun() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(keys_);
    close(screen_);
  }
  // Reads the output until `text` has appeared; false when the program
  // ended first (the bound only keeps a broken build from hanging).
  bool waitFor(const std::string& text) {
    char buffer[1024];
    while (!contains(output_, text)) {
      struct pollfd fd = {screen_, POLLIN, 0};
      if (poll(&fd, 1, 20000) <= 0) return false;
      const ssize_t got = read(screen_, buffer, sizeof buffer);
      if (got <= 0) return false;
      output_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  void type(const std::string& keys) {
    if (write(keys_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) abort();
  }
  // Sends `signal` and returns the status as a shell sees it.
  int interrupt(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int keys_ = -1;
  int screen_ = -1;
  bool reaped_ = false;
  std::string output_;
};

class Interrupted : public Options, public testing::WithParamInterface<int> {};

TEST_P(Interrupted, AtTheCommentNoTemporaryFileIsLeft) {
  HeldRun run({"-d", "out", "SETUP.EXE"});
  ASSERT_TRUE(run.waitFor("Press any key to continue"));
  ASSERT_TRUE(exists("out/$DIR$KI$.TM~")) << "the comment is read from it";
  EXPECT_EQ(run.interrupt(GetParam()), 128 + GetParam());
  EXPECT_EQ(strayNames({"in", "note.txt", "SETUP.EXE", "out"}), "");
  EXPECT_EQ(system("test -z \"$(ls -A out)\""), 0) << "out is left empty";
}

TEST_P(Interrupted, AtAnOverwritePromptTheFinishedFilesStay) {
  mkdir("out", 0755);
  mkdir("out/SUB", 0755);
  writeFile("out/SUB/B.TXT", "mine");
  HeldRun run({"-d", "out", "SETUP.EXE"});
  ASSERT_TRUE(run.waitFor("Press any key to continue"));
  run.type("\r");
  ASSERT_TRUE(run.waitFor("(Y/N/A/S)"));
  ASSERT_TRUE(exists("out/$REP$TMP.TM~")) << "B.TXT shares its first bytes with A.TXT";
  EXPECT_EQ(run.interrupt(GetParam()), 128 + GetParam());
  EXPECT_EQ(readFile("out/A.TXT"), shared() + "alpha") << "finished before the prompt";
  EXPECT_EQ(readFile("out/SUB/B.TXT"), "mine");
  EXPECT_EQ(strayNames({"in", "note.txt", "SETUP.EXE", "out"}), "");
  EXPECT_FALSE(exists("out/$DIR$KI$.TM~"));
  EXPECT_FALSE(exists("out/$REP$TMP.TM~"));
}

// The partly written file, which no key prompt can catch open: the
// platform's own calls in a child process that the signal then ends.
TEST_P(Interrupted, AFileBeingWrittenIsRemoved) {
  writeFile("OLD.TXT", "not the run's");
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    installInterruptionCleanup();
    HostOptions options;
    options.programFile = "SETUP.EXE";
    HostPlatform platform(options);
    FileHandle done, half, temporary;
    uint16_t written;
    if (!platform.create("DONE.TXT", kAttrArchive, &done) || !platform.write(done, "done", 4, &written)) _exit(3);
    platform.close(done);
    if (!platform.create(kDirTempName, kAttrArchive, &temporary)) _exit(3);
    platform.close(temporary);  // closed, but in use until the run removes it
    if (!platform.create("HALF.TXT", kAttrArchive, &half) || !platform.write(half, "ha", 2, &written)) _exit(3);
    raise(GetParam());
    _exit(4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : 0);
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_EQ(readFile("DONE.TXT"), "done");
  EXPECT_EQ(readFile("OLD.TXT"), "not the run's");
  EXPECT_FALSE(exists("HALF.TXT"));
  EXPECT_FALSE(exists("$DIR$KI$.TM~"));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
}  // namespace sfx
