// Pure translation rules; see the header for what each one promises.
#include "platform/host/FileMapping.h"

#include <string.h>
#include <sys/stat.h>

namespace sfx {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Gregorian leap rule: 2000 and 2024 are leap years, 1900 is not. `month` must be 1 to 12, which
// the caller checks before it asks for the day count.
int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool mapDosPath(const char* dosPath, const char* ownPath, char* out, size_t outSize) {
  if (outSize == 0) return false;
  out[0] = 0;
  // Checked before any refusal, so the program's own absolute path can pass through.
  if (ownPath != nullptr && ownPath[0] != 0 && strcmp(dosPath, ownPath) == 0) {
    size_t length = strlen(ownPath);
    if (length >= outSize) return false;
    memcpy(out, ownPath, length + 1);
    return true;
  }
  if (dosPath[0] == 0 || isSeparator(dosPath[0])) return false;
  // Reading `dosPath[1]` stays in bounds because `dosPath[0]` is known to be non-NUL here.
  if (dosPath[1] == ':') return false;  // a drive: the host has none

  size_t used = 0;
  const char* p = dosPath;
  while (true) {
    const char* end = p;
    while (*end != 0 && !isSeparator(*end)) ++end;
    size_t length = static_cast<size_t>(end - p);
    if (length == 0) return false;  // "A\\B" or a trailing separator
    // Only "." and ".." are refused; "..." or ".X" pass as plain names.
    if (p[0] == '.' && (length == 1 || (length == 2 && p[1] == '.'))) return false;
    if (used + length + 1 >= outSize) return false;
    memcpy(out + used, p, length);
    used += length;
    if (*end == 0) break;
    out[used++] = '/';
    p = end + 1;
  }
  out[used] = 0;
  return true;
}

mode_t modeForAttributes(mode_t current, uint8_t attributes) {
  // Keeps only the permission bits, dropping the file-type bits. Read-only strips every write bit;
  // clearing it adds back only the owner's, leaving group and other as they were.
  mode_t permissions = current & 07777;
  if (attributes & 0x01) return permissions & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  return permissions | S_IWUSR;
}

bool dosTimeToUnix(uint16_t time, uint16_t date, time_t* out) {
  int hours = time >> 11;
  int minutes = (time >> 5) & 0x3F;
  // The field holds two-second steps: 0 to 31 gives 0 to 62, so 30 and 31 are refused below.
  int seconds = (time & 0x1F) * 2;
  int year = 1980 + (date >> 9);
  int month = (date >> 5) & 0x0F;
  int day = date & 0x1F;
  if (hours > 23 || minutes > 59 || seconds > 59) return false;
  // E.g. date (44<<9)|(2<<5)|29 is 2024-02-29 and is accepted; with 43 as the year field (2023) it
  // is refused.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;

  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  local.tm_isdst = -1;  // let the zone rules decide, as the clock on the wall did
  time_t result = mktime(&local);
  if (result == static_cast<time_t>(-1)) return false;
  *out = result;
  return true;
}

void unixTimeToDos(time_t when, uint16_t* time, uint16_t* date) {
  struct tm local = {};
  // `tm_year` counts from 1900, so below 80 means before 1980.
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    *time = 0;
    *date = (1 << 5) | 1;  // 1980-01-01 00:00:00
    return;
  }
  // After 2107, the largest 7-bit year field (127), it clamps to the last representable moment.
  if (local.tm_year > 207) {
    *time = (23 << 11) | (59 << 5) | 29;
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | ((local.tm_sec > 59 ? 59 : local.tm_sec) / 2));
  *date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

}  // namespace sfx
