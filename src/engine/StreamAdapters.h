// The engine's two callbacks besides the output splitter: the scrambled
// archive reader and the dir-temp-file writer.
#pragma once

#include <stdint.h>

#include "engine/EngineGate.h"

namespace sfx {

struct RunState;

// The 4-byte XOR key every stream of an archive is scrambled with, key byte
// 0 first; held twice so that any rotation is 4 consecutive bytes.
extern const uint8_t scrambleKey[8];

// XORs `count` bytes, the first of which is at stream position `keyPhase`
// (mod 4), with the key. Scrambling and descrambling are the same.
void scrambleBytes(FarBytes buffer, uint32_t count, uint32_t keyPhase);

// ReadFn over the archive handle of `RunState` (context), advancing its key
// phase. A failed read delivers 0 bytes (the end of the input).
int16_t readArchive(void* runState, FarBytes buffer, uint16_t count);

// WriteFn appending to the dir temp file of `RunState`. A failed or short
// write sets `tempWriteFailed` and stops the stream.
uint16_t writeTempFile(void* runState, FarBytes buffer, uint16_t count);

inline StreamReader archiveReader(RunState& state) { return StreamReader{readArchive, &state}; }
inline StreamWriter tempFileWriter(RunState& state) { return StreamWriter{writeTempFile, &state}; }

}  // namespace sfx
