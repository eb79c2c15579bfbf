// The archive's directory: one DirectoryRecord per input entry, in the
// scan's order, with parentOffset values computed by the program's own
// PathPool rule, and the limits that the program's fixed buffers set.
#pragma once

#include <cstdint>
#include <vector>

#include "container/Format.h"
#include "pack/InputTree.h"

namespace sfx::pack {

constexpr uint32_t kMaxFileRecords = 65535;
// The longest output path the program can hold, its zero byte excluded.
constexpr uint32_t kMaxOutputPath = kOutputPathSize - 1;

// Throws PackError, with a message that names the limit and the offending
// path, when the tree exceeds the file-record count, the PathPool, the
// output path length or a data stream below 4 GiB.
void checkDirectoryLimits(const InputTree& tree);

// PathPool offset of each directory entry's full path (kTopLevel for
// files), in entry order.
std::vector<uint16_t> pathPoolOffsets(const InputTree& tree);

// The records. `prefixLengths` has one value per entry (0 for folders):
// the leading bytes each file shares with the file before it. A folder
// record's prefixLength field is the next file's value, because the program
// reads it as the nextPrefixLength of the record in front of it.
std::vector<DirectoryRecord> buildDirectoryRecords(const InputTree& tree,
                                                   const std::vector<uint32_t>& prefixLengths);

// The unpacked directory stream: the records back to back.
std::vector<uint8_t> directoryBytes(const std::vector<DirectoryRecord>& records);

}  // namespace sfx::pack
