// A few hostile archives through the real sfx86 binary on real files: the
// program file lies beside a scratch working directory, and afterwards
// nothing may have appeared outside that directory -- not beside it, not at
// the root of the file system -- and inside it only what the archive may
// create.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/StreamAdapters.h"
#include "hostile/HostileFixture.h"
#include "support/Processes.h"

namespace sfx::hostile {
namespace {

using test::ArchiveBuilder;
using test::bytesOf;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool pathExists(const std::string& path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0;
}

// Every name below `folder`, relative to it, folders with a trailing '/'.
std::set<std::string> tree(const std::string& folder, const std::string& prefix = "") {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = folder + "/" + name;
    struct stat s;
    lstat(full.c_str(), &s);
    if (S_ISDIR(s.st_mode)) {
      names.insert(prefix + name + "/");
      for (const std::string& inner : tree(full, prefix + name + "/")) names.insert(inner);
    } else {
      names.insert(prefix + name);
    }
  }
  closedir(dir);
  return names;
}

// A scratch folder holding SETUP.EXE and the working directory "work".
class Sfx86Scratch : public testing::Test {
 protected:
  Sfx86Scratch() {
    char pattern[] = "/tmp/sfx86-hostile-XXXXXX";
    root_ = mkdtemp(pattern);
    mkdir(work().c_str(), 0755);
  }
  ~Sfx86Scratch() override {
    std::string command = "chmod -R u+w '" + root_ + "' && rm -rf '" + root_ + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << root_;
  }

  std::string work() const { return root_ + "/work"; }

  struct Result {
    int exitCode = -1;
    std::string out;
  };

  // Runs sfx86 on `program` in the working directory, keys from `keys`.
  Result run(const Bytes& program, const std::string& keys = "", const std::vector<std::string>& options = {}) {
    writeBytes(root_ + "/SETUP.EXE", program);
    writeBytes(root_ + "/keys", Bytes(keys.begin(), keys.end()));
    const pid_t child = fork();
    if (child == 0) {
      const int in = ::open((root_ + "/keys").c_str(), O_RDONLY);
      const int out = ::open((root_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (chdir(work().c_str()) != 0) _exit(126);
      std::vector<std::string> args = {test::sfx86Runner()};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back("../SETUP.EXE");
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readText(root_ + "/out");
    ::unlink((root_ + "/out").c_str());
    ::unlink((root_ + "/keys").c_str());
    return r;
  }

  // Beside the working directory: only what the test put there.
  void expectNothingBeside(const std::set<std::string>& alsoAllowed = {}) {
    for (const std::string& name : tree(root_)) {
      if (name.rfind("work/", 0) == 0 || name == "SETUP.EXE" || alsoAllowed.count(name)) continue;
      ADD_FAILURE() << "created outside the working directory: " << name;
    }
  }

  std::string root_;
};

// Unsafe names of every kind, then a fine file: only the fine file appears,
// nothing beside the working directory or at the root.
TEST_F(Sfx86Scratch, UnsafePathsStayOut) {
  const Bytes evil = bytesOf("must not be written\r\n");
  const std::vector<std::string> rootNames = {"/SFX86EV1.TXT", "/SFX86EV2.TXT"};
  std::vector<bool> existedBefore;
  for (const std::string& p : rootNames) existedBefore.push_back(pathExists(p));

  ArchiveBuilder archive;
  archive.addFile("..\\EVIL1.TXT", evil);
  archive.addFile("EVIL2.TXT", evil, archive.addDirectory(".."));
  archive.addFile("\\SFX86EV1.TXT", evil);
  archive.addFile("C:\\SFX86EV2.TXT", evil);
  archive.addFile("../EVIL3.TXT", evil);
  archive.addFile("EVIL4.TXT", evil, archive.addDirectory("C:"));
  archive.addFile("FINE.TXT", bytesOf("fine\r\n"));
  const Result r = run(archive.build());

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(endsWith(r.out, okSummary(7))) << printable(r.out);
  EXPECT_EQ(tree(work()), (std::set<std::string>{"FINE.TXT"}));
  EXPECT_EQ(readText(work() + "/FINE.TXT"), "fine\r\n");
  expectNothingBeside();
  for (size_t i = 0; i < rootNames.size(); ++i) {
    if (!existedBefore[i]) EXPECT_FALSE(pathExists(rootNames[i])) << rootNames[i];
  }
}

// A trailer that sends the walk forward, round to the newer one: the
// comment is shown once and the run goes on.
TEST_F(Sfx86Scratch, TrailerLoopShowsTheCommentOnce) {
  ArchiveBuilder archive;
  archive.addFile("F.TXT", bytesOf("after the loop\r\n"));
  const uint32_t start = archive.loadImageSize();
  Bytes program = archive.build();
  const uint32_t olderAt = static_cast<uint32_t>(program.size());
  Bytes block = test::compressedStream(bytesOf("ONLY ONCE"));
  scrambleBytes(block.data(), static_cast<uint32_t>(block.size()), 0);
  const uint32_t blockAt = olderAt + kBlockTrailerSize;
  const uint32_t newerAt = blockAt + static_cast<uint32_t>(block.size());
  const Bytes older = trailerBytes(newerAt + kBlockTrailerSize - start, 1);
  const Bytes newer = trailerBytes(blockAt - start, 1);
  program.insert(program.end(), older.begin(), older.end());
  program.insert(program.end(), block.begin(), block.end());
  program.insert(program.end(), newer.begin(), newer.end());

  const Result r = run(program, "x");
  EXPECT_EQ(r.exitCode, 0);
  const size_t first = r.out.find("ONLY ONCE");
  ASSERT_NE(first, std::string::npos) << printable(r.out);
  EXPECT_EQ(r.out.find("ONLY ONCE", first + 1), std::string::npos);
  EXPECT_TRUE(endsWith(r.out, okSummary(1))) << printable(r.out);
  EXPECT_EQ(tree(work()), (std::set<std::string>{"F.TXT"}));
  expectNothingBeside();
}

// The directory stream is looked for past the end of the file: the run
// ends with its message and leaves only the dir temp file.
TEST_F(Sfx86Scratch, DirectoryOffsetPastTheEnd) {
  ArchiveBuilder archive;
  archive.addFile("F.TXT", bytesOf("never\r\n"));
  archive.directoryOffset = static_cast<uint32_t>(archive.build().size()) + 5000;
  const Result r = run(archive.build());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(endsWith(r.out, "Error unpacking directory!\r\n")) << printable(r.out);
  EXPECT_EQ(tree(work()), (std::set<std::string>{"$DIR$KI$.TM~"}));
  expectNothingBeside();
}

// The data stream cut in its last block: the files before the cut are
// whole, the one it falls in is not left, and the run says so.
TEST_F(Sfx86Scratch, DataCutShort) {
  ArchiveBuilder archive;
  archive.addFile("A.TXT", test::patternBytes(100, 1));
  archive.addFile("B.TXT", test::patternBytes(100, 2));
  Bytes directory = test::compressedStream(test::recordBytes(archive.records));
  scrambleBytes(directory.data(), static_cast<uint32_t>(directory.size()), 0);
  archive.directoryOffset = 16 - archive.loadImageSize();  // inside the load image
  archive.directoryStream = Bytes();
  size_t lastBlock = 0;
  const Bytes stream = literalStream(archive.data, 120, &lastBlock);
  archive.dataStream = Bytes(stream.begin(), stream.begin() + static_cast<long>(lastBlock + 5));
  Bytes program = archive.build();
  std::copy(directory.begin(), directory.end(), program.begin() + 16);

  const Result r = run(program);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.out, "\r\nUnpack error!\r\n2 of 2 files.\r\n")) << printable(r.out);
  EXPECT_EQ(tree(work()), (std::set<std::string>{"A.TXT"}));
  const Bytes a = test::patternBytes(100, 1);
  EXPECT_EQ(readText(work() + "/A.TXT"), std::string(a.begin(), a.end()));
  expectNothingBeside();
}

// A picture of 65,535 rows of 1,024 bytes whose data ends after a few rows,
// with its screenshot written beside the working directory.
TEST_F(Sfx86Scratch, TallPicture) {
  ArchiveBuilder archive;
  archive.addFile("F.TXT", bytesOf("after the picture\r\n"));
  Bytes program = archive.build();
  Bytes picture = {0x00, 0x04, 0xFF, 0xFF, 8};  // 1,024 x 65,535, 8 bits
  picture.resize(5 + 768 + 5 * 1024, 0x21);
  appendComment(program, archive.loadImageSize(), 6, picture);
  const Result r = run(program, "x", {"--screenshots", "../shots"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(endsWith(r.out, okSummary(1))) << printable(r.out);
  EXPECT_EQ(tree(work()), (std::set<std::string>{"F.TXT"}));
  std::set<std::string> shots;
  for (const std::string& name : tree(root_)) {
    if (name.rfind("shots/", 0) == 0) shots.insert(name);
  }
  expectNothingBeside(shots);
}

}  // namespace
}  // namespace sfx::hostile
