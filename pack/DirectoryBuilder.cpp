// Directory records and the program's limits.
//
// PathPool: the program appends each directory record's full path and a
// zero byte, in record order, from offset 0; a record's parentOffset is the
// offset of its folder's entry. The writer computes the same offsets here,
// and refuses a tree whose entries would not all fit the 8,192-byte pool.
#include "pack/DirectoryBuilder.h"

#include <cstring>
#include <string>

#include "pack/Log.h"

namespace sfx::pack {
namespace {

std::string withThousands(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

void checkDirectoryLimits(const InputTree& tree) {
  uint64_t files = 0;
  uint64_t poolBytes = 0;
  uint64_t dataBytes = 0;
  for (const InputEntry& e : tree.entries) {
    if (e.directory) {
      poolBytes += e.dosPath.size() + 1;
      if (poolBytes > kPathPoolSize) {
        throw PackError("too many or too deeply nested folders: their paths need more than the " +
                        withThousands(kPathPoolSize) + " bytes the program keeps for them (at " +
                        e.dosPath + ")");
      }
      continue;
    }
    ++files;
    if (e.dosPath.size() > kMaxOutputPath) {
      throw PackError("path too long: " + e.dosPath + " has " + std::to_string(e.dosPath.size()) +
                      " characters; at most " + std::to_string(kMaxOutputPath) + " can be extracted");
    }
    dataBytes += e.size;
  }
  if (files > kMaxFileRecords) {
    throw PackError("too many files: " + withThousands(files) + "; an archive holds at most " +
                    withThousands(kMaxFileRecords));
  }
  // One byte is kept in reserve for the padding that ends the stream behind
  // empty files.
  if (dataBytes >= 0xFFFFFFFFull) {
    throw PackError("the files total " + withThousands(dataBytes) +
                    " bytes; the data stream must stay below 4 GiB");
  }
}

std::vector<uint16_t> pathPoolOffsets(const InputTree& tree) {
  std::vector<uint16_t> offsets(tree.entries.size(), kTopLevel);
  uint32_t next = 0;
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const InputEntry& e = tree.entries[i];
    if (!e.directory) continue;
    offsets[i] = static_cast<uint16_t>(next);
    next += static_cast<uint32_t>(e.dosPath.size()) + 1;
  }
  return offsets;
}

std::vector<DirectoryRecord> buildDirectoryRecords(const InputTree& tree,
                                                   const std::vector<uint32_t>& prefixLengths) {
  const std::vector<uint16_t> offsets = pathPoolOffsets(tree);
  std::vector<DirectoryRecord> records(tree.entries.size());
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const InputEntry& e = tree.entries[i];
    DirectoryRecord& r = records[i];
    std::memset(&r, 0, sizeof r);
    r.prefixLength = e.directory ? 0 : prefixLengths[i];
    r.parentOffset = e.parent < 0 ? kTopLevel : offsets[e.parent];
    std::memcpy(r.name, e.dosName.data(), std::min<size_t>(e.dosName.size(), kNameFieldSize - 1));
    r.attributes = e.attributes;
    r.fileTime = e.dosTime;
    r.fileDate = e.dosDate;
    r.length = e.directory ? 0 : static_cast<uint32_t>(e.size);
  }
  // A folder record stands in front of the next file as far as shared
  // prefixes go: carry the next file's prefix length back over folders.
  uint32_t nextPrefix = 0;
  for (size_t i = records.size(); i-- > 0;) {
    if (tree.entries[i].directory) {
      records[i].prefixLength = nextPrefix;
    } else {
      nextPrefix = records[i].prefixLength;
    }
  }
  return records;
}

std::vector<uint8_t> directoryBytes(const std::vector<DirectoryRecord>& records) {
  std::vector<uint8_t> bytes(records.size() * kDirectoryRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    storeDirectoryRecord(bytes.data() + i * kDirectoryRecordSize, records[i]);
  }
  return bytes;
}

}  // namespace sfx::pack
