// Greedy parsing over a table of recent positions: the fastest level.
//
// Each four-byte hash value keeps only its newest two positions side by
// side, newest first. A search reads one small run of the table and
// compares two candidates that do not depend on each other, so their loads
// overlap, where a hash chain has to follow one link after another. There
// are no chains to keep either. Positions are offsets into the encoder's
// input buffer, stored modulo 65,536 in 16 bits (half the cache of full
// positions) and read back as the distance (pos - value) mod 65,536; a
// value older than that reads back as some nearer position, which, like
// any stale entry, is only a failed candidate: every candidate's bytes are
// compared. `rebase` follows a buffer slide.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/encoder/ItemSink.h"
#include "pack/encoder/LzFormat.h"

namespace sfx::pack {

struct FastParams {
  int hashBits;
  uint32_t skipInsert;   // of a match longer than this, only the ends are inserted
  uint32_t niceLength;   // a match this long ends a search (8 at least)
};

class FastParser {
 public:
  explicit FastParser(const FastParams& params);

  // Parses buffer[pos..stop) into items given to `sink`; matches may run
  // on to `end`. Every item starts before `stop`, so the sink needs room for
  // stop - pos items. Returns the position after the last item.
  uint32_t parse(const uint8_t* buffer, uint32_t pos, uint32_t stop, uint32_t end, ItemSink& sink);

  // The buffer dropped its first `delta` bytes.
  void rebase(uint32_t delta);

 private:
  FastParams params_;
  std::vector<uint16_t> table_;  // two slots per hash value, newest first
};

}  // namespace sfx::pack
