// The real sfx86 binary on a pseudo-terminal: keys typed as a terminal sends
// them, and the terminal given back as it was when a signal ends the run.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>

#include "container/Format.h"
#include "engine/StreamAdapters.h"
#include "host/HostTestSupport.h"
#include "support/ArchiveBuilder.h"

namespace sfx {
namespace {

using test::Bytes;

// A self-extracting file with one plain text comment and one file.
void writeProgram(const std::string& path) {
  // An archive with one file, then a scrambled compressed comment block, then a 16-byte trailer at
  // the very end that points back to the block.
  test::ArchiveBuilder archive;
  archive.addFile("HELLO.TXT", test::bytesOf("hello"));
  Bytes program = archive.build();
  Bytes block = test::compressedStream(test::bytesOf("Comment.\r\n"));
  scrambleBytes(block.data(), static_cast<uint32_t>(block.size()), 0);
  BlockTrailer trailer = {};
  // The offset counts from the end of the load image. For example, a 3000-byte build with a
  // 2000-byte load image puts the block at 1000.
  trailer.blockOffset = static_cast<uint32_t>(program.size()) - archive.loadImageSize();
  trailer.blockType = 1;
  trailer.magic[0] = 'Y';
  trailer.magic[1] = 'R';
  trailer.magic[2] = 'M';
  trailer.magic[3] = 'C';
  program.insert(program.end(), block.begin(), block.end());
  uint8_t bytes[16];
  storeBlockTrailer(bytes, trailer);
  program.insert(program.end(), bytes, bytes + 16);
  test::writeFile(path, std::string(program.begin(), program.end()));
}

class TerminalRun : public testing::Test {
 protected:
  void SetUp() override {
    writeProgram("SETUP.EXE");
    struct winsize size = {};
    size.ws_col = 80;
    size.ws_row = 25;
    // The child gets a new 80 x 25 pseudo-terminal as its controlling terminal and standard
    // streams; the parent keeps the master side to type and read.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      execl(SFX86_BINARY, SFX86_BINARY, "SETUP.EXE", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent opens the slave side itself, so tcgetattr can still read the modes the child left
    // after the child has ended. O_NOCTTY keeps it from becoming the test's own controlling
    // terminal.
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    // Kills a child that is still running when a test fails before calling wait.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ::close(slave_);
    ::close(master_);
  }
  // Reads the terminal until `text` has appeared (or the program is gone;
  // the 20-second bound only keeps a broken build from hanging the suite).
  bool waitFor(const std::string& text) {
    char buffer[1024];
    while (screen_.find(text) == std::string::npos) {
      struct pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, 20000) <= 0) return false;
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      screen_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Marks the child as reaped, so TearDown does not signal a pid that may since have been
    // reused.
    reaped_ = true;
    return status;
  }
  struct termios settings() {
    struct termios t = {};
    tcgetattr(slave_, &t);
    return t;
  }

  test::ScratchDirectory scratch_;
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  bool reaped_ = false;
  std::string screen_;
};

TEST_F(TerminalRun, EscAloneEndsTheRun) {
  ASSERT_TRUE(waitFor("Press any key to continue"));
  EXPECT_EQ(settings().c_lflag & (ICANON | ECHO), 0u) << "raw while running";
  // A lone ESC byte with nothing after it.
  type("\x1b");
  int status = wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(test::exists("HELLO.TXT"));
  struct termios t = settings();
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  EXPECT_NE(t.c_oflag & OPOST, 0u);
}

TEST_F(TerminalRun, ArrowKeyIsNotEscAndTheRunGoesOn) {
  ASSERT_TRUE(waitFor("Press any key to continue"));
  // The up-arrow sequence begins with ESC but must be read as a single key, which answers the
  // prompt rather than ending the run.
  type("\x1b[A");
  ASSERT_TRUE(waitFor("OK.\r\n"));
  int status = wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::readFile("HELLO.TXT"), "hello");
  // With echo on, a terminal would show ESC as "^[".
  EXPECT_EQ(screen_.find("^["), std::string::npos) << "keys are not echoed";
}

class SignalRun : public TerminalRun, public testing::WithParamInterface<int> {};

TEST_P(SignalRun, EndingSignalRestoresTheTerminal) {
  ASSERT_TRUE(waitFor("Press any key to continue"));
  ASSERT_EQ(settings().c_lflag & ICANON, 0u);
  kill(pid_, GetParam());
  int status = wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  // Restoring the terminal must not turn the death into an ordinary exit; the status must still
  // name the signal.
  EXPECT_EQ(WTERMSIG(status), GetParam()) << "the program still dies of the signal";
  struct termios t = settings();
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  EXPECT_NE(t.c_oflag & OPOST, 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalRun, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT));

}  // namespace
}  // namespace sfx
