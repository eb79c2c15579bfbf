// Building the recovery record as the protected bytes stream past. Sector i
// goes to parity area i mod A; a short last sector counts as padded with
// zeros, for its check byte and for the parity, as the check reads it.
#include "pack/RecoveryRecord.h"

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"
#include "recovery/Checksums.h"

namespace sfx::pack {
namespace {
// Check bytes are handed to the sink in batches of this many; finish() hands on the rest.
constexpr size_t kCheckByteBatch = 4096;
}

std::string recoveryGeometryProblem(uint32_t sectorSize, uint32_t areaCount) {
  if (sectorSize < kMinSectorSize || sectorSize > kMaxSectorSize || sectorSize % 4 != 0) {
    return "the sector size must be a multiple of 4 from 4 to 4096";
  }
  if (areaCount < 1 || areaCount > kMaxAreaCount) return "the number of areas must be 1 to 64";
  // Both factors are already bounded (at most 4096 × 64), so the product cannot overflow. 4096 ×
  // 16 = 65,536 is refused, and 4096 × 15 = 61,440 is accepted.
  if (sectorSize * areaCount > kMaxParityBytes) {
    return "sector size times areas must stay below 65,536";
  }
  return "";
}

RecoveryBuilder::RecoveryBuilder(uint16_t sectorSize, uint16_t areaCount, CheckByteSink sink)
    : sectorSize_(sectorSize),
      areaCount_(areaCount),
      sink_(std::move(sink)),
      sector_(sectorSize, 0),
      parity_(static_cast<size_t>(sectorSize) * areaCount, 0) {}

void RecoveryBuilder::add(const uint8_t* data, size_t count) {
  length_ += count;
  while (count > 0) {
    // Each pass fills the sector only up to its end and ends it there, so how the stream is split
    // between calls does not change the result.
    const size_t n = std::min(count, sector_.size() - fill_);
    std::memcpy(sector_.data() + fill_, data, n);
    fill_ += n;
    data += n;
    count -= n;
    if (fill_ == sector_.size()) endSector();
  }
}

void RecoveryBuilder::endSector() {
  const uint8_t check = sectorCheckByte(sector_.data(), sectorSize_);
  checkSum_ = foldCheckByte(checkSum_, check);
  // With A = 3, sectors 0, 3, 6, … are XORed into slot 0 and sectors 1, 4, 7, … into slot 1.
  uint8_t* slot = parity_.data() + static_cast<size_t>(area_) * sectorSize_;
  for (size_t i = 0; i < sector_.size(); ++i) slot[i] ^= sector_[i];
  area_ = area_ + 1 == areaCount_ ? 0 : area_ + 1;
  ++sectors_;
  fill_ = 0;
  pending_.push_back(check);
  if (pending_.size() >= kCheckByteBatch) {
    sink_(pending_.data(), pending_.size());
    pending_.clear();
  }
}

void RecoveryBuilder::finish() {
  if (fill_ > 0) {
    // The padding enters the check byte and the parity, but length_ keeps the unpadded count. A
    // second finish() finds fill_ at 0 and pending_ empty, and does nothing.
    std::memset(sector_.data() + fill_, 0, sector_.size() - fill_);
    endSector();
  }
  if (!pending_.empty()) sink_(pending_.data(), pending_.size());
  pending_.clear();
}

uint16_t RecoveryBuilder::recordCheck() const {
  uint32_t parity = 0;
  // The parity block is folded as little-endian 32-bit words; with S a multiple of 4, A × S leaves
  // no tail.
  for (size_t i = 0; i + 4 <= parity_.size(); i += 4) {
    parity = foldParityWord(parity, loadLe32(parity_.data() + i));
  }
  // Only the low 16 bits of the folded parity enter the value, XORed with the folded check bytes.
  return static_cast<uint16_t>(checkSum_ ^ (parity & 0xFFFF));
}

BlockTrailer RecoveryBuilder::trailer() const {
  BlockTrailer t{};
  t.blockOffset = static_cast<uint32_t>(length_);
  t.sectorSize = sectorSize_;
  t.areaCount = areaCount_;
  t.blockType = kBlockRecoveryRecord;
  t.reserved = 0;
  t.recordCheck = recordCheck();
  std::memcpy(t.magic, kTrailerMagic, 4);
  return t;
}

}  // namespace sfx::pack
