// The recovery record check reads the protected area once, sector by sector,
// through a second handle on the program's own file, while the archive
// handle brings the record's check bytes 512 at a time. The parity block is
// read whole into one buffer; every sector that passes its check is XORed
// back into its area's slot, so that when exactly one sector of an area
// failed, the slot ends up holding that sector's contents, ready to be
// written over it.
//
// Only records within the limits the buffers are sized for are checked (S a
// multiple of 4 from 4 to 4096, A from 1 to 64, A x S below 65,536); the
// unread parts of the parity buffer and of the check-byte window are zero,
// so a record cut short by the end of the file is checked deterministically.
// A rebuilt last sector is written only as far as the protected area goes:
// the bytes behind it are the record itself.
#include "recovery/RecoveryCheck.h"

#include "platform/FarBytes.h"

#include "container/Format.h"
#include "platform/Bytes.h"
#include "recovery/Checksums.h"
#include "run/Console.h"
#include "run/Run.h"
#include "run/RunState.h"

namespace sfx {

namespace {

const char kNotUsable[] = "Recovery record not usable!\r\n$";
const char kNotEnoughMemory[] = "Not enough mem for DRR-check\r\n$";
const char kReadError[] = "READ ERROR!\r\n$";
const char kWrongSector[] = "WRONG SECTOR, AREA: $";
const char kTooManyWrong[] = "TOO MANY WRONG SECTOR IN SAME AREA!\r\n$";
const char kRecordDamaged[] = "WARNING! DRR damaged! Continue/Unpack/Quit ?$";
const char kOk[] = "Ok.\r\n$";
const char kOverwrite[] = "Bad sector(s) found!  Overwrite?$";
const char kRebuilt[] = "*$";
const char kWriteError[] = "<WRITE ERROR!>$";
const char kNewLine[] = "\r\n$";

constexpr uint16_t kMaxSectorSize = 4096;
constexpr uint16_t kMaxAreas = 64;
constexpr uint32_t kMaxParityBytes = 65535;
constexpr uint16_t kWindowSize = 512;

// AreaTable entries besides a damaged sector's file position.
constexpr uint32_t kAreaIntact = 0xFFFFFFFF;
constexpr uint32_t kAreaLost = 0xFFFFFFFE;

// Scratch for one check; nothing is carried between calls.
uint8_t sector[kMaxSectorSize];
uint8_t checkBytes[kWindowSize];
uint32_t areaTable[kMaxAreas];

bool recordUsable(uint16_t sectorSize, uint16_t areaCount) {
  return sectorSize >= 4 && sectorSize <= kMaxSectorSize && sectorSize % 4 == 0 && areaCount >= 1 &&
         areaCount <= kMaxAreas && uint32_t{sectorSize} * areaCount <= kMaxParityBytes;
}

bool seekTo(Platform& platform, FileHandle file, uint32_t position) {
  uint32_t reached = 0;
  return platform.seek(file, static_cast<int32_t>(position), SeekFrom::kStart, &reached) && reached == position;
}

bool currentPosition(Platform& platform, FileHandle file, uint32_t* position) {
  return platform.seek(file, 0, SeekFrom::kCurrent, position);
}

// Reads up to `count` bytes into `buffer`, which is zeroed first: whatever
// the file does not deliver counts as zero bytes.
void readZeroFilled(Platform& platform, FileHandle file, uint8_t* buffer, uint16_t count) {
  fillBytes(buffer, 0, count);
  uint16_t got = 0;
  platform.read(file, buffer, count, &got);
}

void xorInto(FarBytes slot, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; i += 4) {
    const FarBytes at = farAt(slot, i);
    farPut32(at, farGet32(at) ^ loadLe32(bytes + i));
  }
}

uint32_t paritySum(FarBytes parity, uint16_t count) {
  uint32_t sum = 0;
  for (uint16_t i = 0; i < count; i += 4) sum = foldParityWord(sum, farGet32(farAt(parity, i)));
  return sum;
}

bool isLetter(const KeyEvent& key, char capital) {
  return key.charCode == static_cast<uint8_t>(capital) || key.charCode == static_cast<uint8_t>(capital + 0x20);
}

// What the sector pass found.
struct Findings {
  bool readFailed;
  uint32_t damaged;  // 32-bit: a 16-bit count could wrap to 0 and say "Ok."
  uint16_t checkSum;
};

// Steps through the protected area from `archiveStart`, one sector per read
// on `sectors`, with the check bytes coming through the archive handle.
Findings checkSectors(RunState& state, FileHandle sectors, FarBytes parity) {
  Platform& platform = *state.platform;
  const uint16_t sectorSize = state.trailer.sectorSize;
  const uint16_t areaCount = state.trailer.areaCount;
  Findings found = {false, 0, 0};

  for (uint16_t a = 0; a < areaCount; ++a) areaTable[a] = kAreaIntact;
  readZeroFilled(platform, state.archive, checkBytes, kWindowSize);
  uint16_t window = 0;
  uint16_t area = 0;
  uint32_t unread = state.trailer.blockOffset;

  for (;;) {
    uint32_t position = 0;
    uint16_t wanted = unread < sectorSize ? static_cast<uint16_t>(unread) : sectorSize;
    if (wanted == 0) break;
    uint16_t got = 0;
    // The record lies behind the protected area, so a read that comes up
    // short before all of it was read cannot be the file's honest end. Going
    // on would pair sectors with the wrong check bytes, say "Ok." over
    // sectors never read, or rebuild an area from an incomplete parity sum
    // and write wrong bytes into the program; it counts as a failed read.
    if (!currentPosition(platform, sectors, &position) || !platform.read(sectors, sector, wanted, &got) ||
        got != wanted) {
      found.readFailed = true;
      return found;
    }
    unread -= got;
    fillBytes(sector + got, 0, sectorSize - got);

    uint8_t expected = checkBytes[window];
    found.checkSum = foldCheckByte(found.checkSum, expected);
    const FarBytes slot = farAt(parity, uint32_t{area} * sectorSize);
    if (sectorCheckByte(sector, sectorSize) != expected) {
      ++found.damaged;
      printText(platform, kWrongSector);
      printDecimal(platform, area);
      printText(platform, kNewLine);
      if (areaTable[area] == kAreaIntact) {
        areaTable[area] = position;
      } else {
        printText(platform, kTooManyWrong);
        areaTable[area] = kAreaLost;
      }
    } else {
      xorInto(slot, sector, sectorSize);
    }

    if (++area == areaCount) area = 0;
    if (++window == kWindowSize) {
      readZeroFilled(platform, state.archive, checkBytes, kWindowSize);
      window = 0;
    }
  }
  return found;
}

// Writes each area's rebuilt sector over the damaged one, only as far as the
// protected area reaches.
void writeRebuiltSectors(RunState& state, FileHandle file, FarBytes parity) {
  Platform& platform = *state.platform;
  const uint16_t sectorSize = state.trailer.sectorSize;
  const uint32_t protectedLength = state.trailer.blockOffset;
  for (uint16_t a = 0; a < state.trailer.areaCount; ++a) {
    uint32_t position = areaTable[a];
    if (position == kAreaIntact || position == kAreaLost) continue;
    uint32_t inArea = position - state.archiveStart;
    if (position >= state.archiveStart && inArea < protectedLength) {
      uint32_t belonging = protectedLength - inArea;
      uint16_t count = belonging < sectorSize ? static_cast<uint16_t>(belonging) : sectorSize;
      uint16_t written = 0;
      if (!seekTo(platform, file, position) ||
          !farWrite(platform, file, farAt(parity, uint32_t{a} * sectorSize), count, &written) ||
          written != count) {
        // A sector that did not reach the disk is not shown as rebuilt.
        printText(platform, kWriteError);
        continue;
      }
    }
    printText(platform, kRebuilt);
  }
  printText(platform, kNewLine);
}

// Ends the check at the user's Quit or Esc: the program ends at once.
void quit(RunState& state, FileHandle file, void* parityBlock) {
  state.platform->close(file);
  state.platform->freeBlock(parityBlock);
  endProgram(state);
}

// The prompts after the sector pass and the repair. Returns false when the
// check has already let go of its handle and buffer (the program ended, or
// the file could not be opened for writing).
bool settle(RunState& state, const Findings& found, uint32_t parityTotal, FileHandle* file, void* parityBlock) {
  const FarBytes parity = farBlock(parityBlock);
  Platform& platform = *state.platform;
  if ((found.checkSum ^ static_cast<uint16_t>(parityTotal)) != state.trailer.recordCheck) {
    printText(platform, kRecordDamaged);
    KeyEvent key = readKey(platform);
    if (isLetter(key, 'Q') || key.scanCode == kScanEsc) {
      quit(state, *file, parityBlock);
      return false;
    }
    if (isLetter(key, 'U')) return true;
    printText(platform, kNewLine);
  }
  if (found.damaged == 0) {
    printText(platform, kOk);
    return true;
  }
  printText(platform, kOverwrite);
  KeyEvent key = readKey(platform);
  if (key.scanCode == kScanEsc) {
    quit(state, *file, parityBlock);
    return false;
  }
  if (!isLetter(key, 'Y')) return true;

  // The program file may be read-only: its attributes are cleared for good.
  platform.close(*file);
  platform.setAttributes(state.ownPath, 0);
  if (!platform.open(state.ownPath, OpenMode::kReadWrite, file)) {
    platform.freeBlock(parityBlock);
    return false;
  }
  writeRebuiltSectors(state, *file, parity);
  return true;
}

}  // namespace

void checkRecoveryRecord(RunState& state) {
  Platform& platform = *state.platform;
  const uint16_t sectorSize = state.trailer.sectorSize;
  const uint16_t areaCount = state.trailer.areaCount;
  if (!recordUsable(sectorSize, areaCount)) {
    printText(platform, kNotUsable);
    return;
  }
  const uint16_t parityBytes = static_cast<uint16_t>(uint32_t{sectorSize} * areaCount);
  const uint32_t protectedLength = state.trailer.blockOffset;
  const uint32_t sectorCount = protectedLength / sectorSize + (protectedLength % sectorSize != 0 ? 1 : 0);

  FileHandle file = kNoFile;
  if (!platform.open(state.ownPath, OpenMode::kRead, &file)) return;
  void* const parityBlock = platform.allocateBlock(parityBytes);
  if (parityBlock == nullptr) {
    printText(platform, kNotEnoughMemory);
    platform.close(file);
    return;
  }
  const FarBytes parity = farBlock(parityBlock);
  farFill(parity, 0, parityBytes);

  // The parity block lies behind the n check bytes: read it, sum it, and come
  // back to the record's start for the check bytes. Positions that cannot
  // be set count as a read error.
  uint32_t recordStart = 0;
  bool positioned = seekTo(platform, file, state.archiveStart) &&
                    currentPosition(platform, state.archive, &recordStart);
  if (positioned) {
    if (seekTo(platform, state.archive, recordStart + sectorCount)) {
      uint16_t got = 0;
      farRead(platform, state.archive, parity, parityBytes, &got);
    }
    positioned = seekTo(platform, state.archive, recordStart);
  }
  const uint32_t parityCheck = paritySum(parity, parityBytes);

  Findings found = {true, 0, 0};
  if (positioned) found = checkSectors(state, file, parity);
  if (found.readFailed) {
    printText(platform, kReadError);
  } else if (!settle(state, found, parityCheck, &file, parityBlock)) {
    return;
  }
  platform.close(file);
  printText(platform, kNewLine);
  platform.freeBlock(parityBlock);
}

}  // namespace sfx
