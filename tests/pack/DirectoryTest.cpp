// Directory records: PathPool offsets for nested folders as the program's
// own directory walk reads them, shared-prefix lengths carried over folder
// records, and the limits the program's buffers set.
#include <gtest/gtest.h>

#include <memory>

#include "container/Directory.h"
#include "pack/DirectoryBuilder.h"
#include "pack/Log.h"
#include "platform/double/TestPlatform.h"
#include "run/RunState.h"

namespace sfx::pack {
namespace {

InputEntry folder(const std::string& dosPath, int parent) {
  InputEntry e;
  e.dosPath = dosPath;
  e.dosName = dosPath.substr(dosPath.rfind('\\') + 1);
  e.parent = parent;
  e.directory = true;
  e.attributes = 0x10;
  return e;
}

InputEntry file(const std::string& dosPath, int parent, uint64_t size = 10) {
  InputEntry e = folder(dosPath, parent);
  e.directory = false;
  e.size = size;
  e.attributes = 0x20;
  return e;
}

// A\, A\F1.TXT, A\B\, A\B\C\, A\B\C\F.TXT, D\, D\G
InputTree nestedTree() {
  InputTree t;
  t.entries = {folder("A", -1),         file("A\\F1.TXT", 0), folder("A\\B", 0), folder("A\\B\\C", 2),
               file("A\\B\\C\\F.TXT", 3), folder("D", -1),     file("D\\G", 5)};
  return t;
}

// Walks records with the program's own directory code; returns each file's
// output path and CurrentFile as the extraction pass would see them.
struct Walked {
  std::string path;
  CurrentFile file;
};

std::vector<Walked> walkWithProgram(const std::vector<DirectoryRecord>& records) {
  TestPlatform platform;
  platform.addFile(kDirTempName, directoryBytes(records));
  auto state = std::make_unique<RunState>();
  initRunState(*state, platform);
  state->header.version = kPrefixVersion;
  EXPECT_TRUE(platform.open(kDirTempName, OpenMode::kRead, &state->dirTemp));
  resetPathPool(state->directory);
  std::vector<Walked> walked;
  for (bool more = firstFileRecord(*state); more; more = nextFileRecord(*state)) {
    walked.push_back({state->directory.currentFile.outputPath, state->directory.currentFile});
  }
  return walked;
}

TEST(Directory, PathPoolOffsetsFollowTheProgramsRule) {
  const InputTree tree = nestedTree();
  // Entries "A", "A\B", "A\B\C", "D", each with its zero byte, from 0.
  EXPECT_EQ(pathPoolOffsets(tree), (std::vector<uint16_t>{0, kTopLevel, 2, 6, kTopLevel, 12, kTopLevel}));
  const std::vector<DirectoryRecord> records = buildDirectoryRecords(tree, std::vector<uint32_t>(7, 0));
  const uint16_t parents[] = {kTopLevel, 0, 0, 2, 6, kTopLevel, 12};
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].parentOffset, parents[i]) << i;

  const std::vector<Walked> walked = walkWithProgram(records);
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[0].path, "A\\F1.TXT");
  EXPECT_EQ(walked[1].path, "A\\B\\C\\F.TXT");
  EXPECT_EQ(walked[2].path, "D\\G");
}

TEST(Directory, AFolderRecordCarriesTheNextFilesPrefixLength) {
  // F1 (100 bytes), then folders B and C, then F sharing 40 bytes with F1.
  InputTree tree = nestedTree();
  tree.entries[1].size = 100;
  tree.entries[4].size = 100;
  std::vector<uint32_t> prefixes(7, 0);
  prefixes[4] = 40;
  const std::vector<DirectoryRecord> records = buildDirectoryRecords(tree, prefixes);
  EXPECT_EQ(records[2].prefixLength, 40u);  // B stands right behind F1
  EXPECT_EQ(records[3].prefixLength, 40u);
  EXPECT_EQ(records[5].prefixLength, 0u);   // D: G shares nothing

  const std::vector<Walked> walked = walkWithProgram(records);
  ASSERT_EQ(walked.size(), 3u);
  // The program saves F1's first 40 bytes for F and copies them into F.
  EXPECT_EQ(walked[0].file.prefixSaveLength, 40u);
  EXPECT_EQ(walked[1].file.prefixCopyLength, 40u);
  EXPECT_EQ(walked[1].file.streamStart, 100u);
  EXPECT_EQ(walked[1].file.streamLength, 60u);
  EXPECT_EQ(walked[2].file.streamStart, 160u);
}

// --- Limits. ---

std::string limitMessage(const InputTree& tree) {
  try {
    checkDirectoryLimits(tree);
  } catch (const PackError& e) {
    return e.what();
  }
  return "";
}

TEST(Directory, LimitsAreCheckedWithAClearMessage) {
  InputTree files;
  for (int i = 0; i < 65535; ++i) files.entries.push_back(file("F" + std::to_string(i), -1, 0));
  EXPECT_EQ(limitMessage(files), "");
  files.entries.push_back(file("LAST", -1, 0));
  EXPECT_EQ(limitMessage(files), "too many files: 65,536; an archive holds at most 65,535");

  // Folder paths: 1,024 folders of 7 characters and a zero byte fill the
  // 8,192-byte pool exactly; one byte more does not fit.
  InputTree folders;
  for (int i = 0; i < 1024; ++i) folders.entries.push_back(folder("D" + std::to_string(100000 + i), -1));
  EXPECT_EQ(limitMessage(folders), "");
  folders.entries.push_back(folder("E", -1));
  EXPECT_EQ(limitMessage(folders),
            "too many or too deeply nested folders: their paths need more than the 8,192 bytes the "
            "program keeps for them (at E)");

  // Output paths: 195 characters are the most the program holds.
  InputTree deep;
  std::string path;
  int parent = -1;
  while (path.size() + 9 < 195) {
    path += (path.empty() ? "" : "\\") + std::string("DIRNAME");
    deep.entries.push_back(folder(path, parent));
    parent = static_cast<int>(deep.entries.size()) - 1;
  }
  deep.entries.push_back(file(path + "\\" + std::string(195 - path.size() - 1, 'X'), parent));
  EXPECT_EQ(limitMessage(deep), "");
  deep.entries.back().dosPath += "Y";
  EXPECT_EQ(limitMessage(deep), "path too long: " + deep.entries.back().dosPath +
                                    " has 196 characters; at most 195 can be extracted");

  InputTree big;
  big.entries = {file("A", -1, 0x80000000ull), file("B", -1, 0x7FFFFFFEull)};
  EXPECT_EQ(limitMessage(big), "");
  big.entries[1].size += 1;
  EXPECT_EQ(limitMessage(big),
            "the files total 4,294,967,295 bytes; the data stream must stay below 4 GiB");
}

}  // namespace
}  // namespace sfx::pack
