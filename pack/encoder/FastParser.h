// Greedy parsing over a table of recent positions: the fastest levels.
//
// Each four-byte hash value keeps only its newest `ways` positions (1 or 2)
// side by side, newest first. A search reads one small run of the table and
// compares candidates that do not depend on each other, so their loads
// overlap, where a hash chain has to follow one link after another. There
// are no chains to keep either. Positions are offsets into the encoder's
// input buffer; a stored position farther back than 32,767 bytes is only a
// failed candidate. `rebase` follows a buffer slide.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

struct FastParams {
  int hashBits;
  int ways;              // positions kept per hash value: 1 or 2
  uint32_t skipInsert;   // of a match longer than this, only the ends are inserted
  uint32_t niceLength;   // a match this long ends a search
};

class FastParser {
 public:
  explicit FastParser(const FastParams& params);

  // Parses buffer[pos..stop) into items appended to `out`; matches may run
  // on to `end`. Returns the position after the last item.
  uint32_t parse(const uint8_t* buffer, uint32_t pos, uint32_t stop, uint32_t end,
                 std::vector<LzItem>& out);

  // The buffer dropped its first `delta` bytes.
  void rebase(uint32_t delta);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  FastParams params_;
  std::vector<uint32_t> table_;  // `ways` slots per hash value, newest first
};

}  // namespace sfx::pack
