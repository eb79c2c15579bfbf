// The damage recovery record: one check byte per sector of the protected
// area, the XOR of each parity area's sectors, and the integrity value that
// the trailer carries. The check byte and both sums come from the
// program's own definitions (recovery/Checksums.h).
//
// The builder takes the protected bytes as a stream and hands the check
// bytes on as they are made, so its memory is one sector and the parity
// block whatever the archive's size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "container/Format.h"

namespace sfx::pack {

constexpr uint32_t kMinSectorSize = 4;
constexpr uint32_t kMaxSectorSize = 4096;
constexpr uint32_t kMaxAreaCount = 64;
constexpr uint32_t kMaxParityBytes = 65535;  // A x S stays below 65,536

// Empty when S and A are within the program's limits, else why not.
std::string recoveryGeometryProblem(uint32_t sectorSize, uint32_t areaCount);

class RecoveryBuilder {
 public:
  using CheckByteSink = std::function<void(const uint8_t* bytes, size_t count)>;
  RecoveryBuilder(uint16_t sectorSize, uint16_t areaCount, CheckByteSink sink);

  void add(const uint8_t* data, size_t count);
  // Completes a partly filled last sector with zeros.
  void finish();

  uint64_t protectedLength() const { return length_; }
  uint64_t sectorCount() const { return sectors_; }
  // A x S bytes: area a's slot at a x S. Complete after finish().
  const std::vector<uint8_t>& parity() const { return parity_; }
  // The integrity value over the check bytes and the parity block.
  uint16_t recordCheck() const;
  // The record's trailer for a protected length L (= its blockOffset).
  BlockTrailer trailer() const;

 private:
  void endSector();

  uint16_t sectorSize_;
  uint16_t areaCount_;
  CheckByteSink sink_;
  std::vector<uint8_t> sector_;
  size_t fill_ = 0;
  uint32_t area_ = 0;
  uint64_t length_ = 0;
  uint64_t sectors_ = 0;
  uint16_t checkSum_ = 0;
  std::vector<uint8_t> parity_;
  std::vector<uint8_t> pending_;  // check bytes not yet handed on
};

}  // namespace sfx::pack
