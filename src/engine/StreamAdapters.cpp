// The scrambled archive reader and the dir-temp-file writer.
//
// Scrambling is a position-dependent XOR: byte p of a stream (counted from
// where the caller set the key phase to 0) is XORed with key byte p mod 4,
// whatever the sizes of the reads. The key is held twice so that the four
// bytes starting at the phase are the key rotated into place.
#include "engine/StreamAdapters.h"

#include "platform/Bytes.h"
#include "run/RunState.h"

namespace sfx {

const uint8_t scrambleKey[8] = {0x5A, 0x3C, 0x96, 0xE1, 0x5A, 0x3C, 0x96, 0xE1};

void scrambleBytes(FarBytes buffer, uint32_t count, uint32_t keyPhase) {
  const uint8_t* key = scrambleKey + (keyPhase & 3);
  uint32_t k = loadLe32(key);
  if (k == 0) return;
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const FarBytes at = farAt(buffer, i);
    farPut32(at, farGet32(at) ^ k);  // the key is little-endian, like the archive
  }
  for (uint32_t j = 0; i < count; ++i, ++j) {
    const FarBytes at = farAt(buffer, i);
    farPut(at, static_cast<uint8_t>(farGet(at) ^ key[j]));
  }
}

int16_t readArchive(void* context, FarBytes buffer, uint16_t count) {
  RunState& state = *static_cast<RunState*>(context);
  uint16_t delivered = 0;
  if (!farRead(*state.platform, state.archive, buffer, count, &delivered)) return 0;
  uint32_t phase = state.keyPhase;
  if (loadLe32(scrambleKey + (phase & 3)) != 0) {
    state.keyPhase = static_cast<uint16_t>(state.keyPhase + delivered);
    scrambleBytes(buffer, delivered, phase);
  }
  // A full chunk of the stored method does not fit a signed 16-bit count;
  // that reader takes the result as unsigned.
  return static_cast<int16_t>(delivered);
}

// A failed or short write stops the stream: a directory or comment cut short
// by a full disk must not pass for a whole one (the caller reports it).
uint16_t writeTempFile(void* context, FarBytes buffer, uint16_t count) {
  RunState& state = *static_cast<RunState*>(context);
  uint16_t written = 0;
  if (!farWrite(*state.platform, state.dirTemp, buffer, count, &written) || written != count) {
    state.tempWriteFailed = true;
    return 1;
  }
  state.tempBytesWritten += written;
  return 0;
}

}  // namespace sfx
