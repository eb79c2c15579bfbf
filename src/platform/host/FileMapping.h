// How DOS file names, attribute bits and packed times land on a POSIX file
// system. Kept apart from the Platform implementation so that each rule can
// be tried without touching a disk.
//
// Paths: the core speaks DOS paths relative to the current directory with
// backslashes. They become "/"-separated paths relative to the working
// directory, names kept as stored. Nothing that could leave the working
// directory passes: no drive, no leading separator, no "." or ".."
// component, no empty component. The one absolute path allowed is the
// program's own file, which the host itself put into the environment block.
//
// Attributes: only read-only has a POSIX meaning (no write bit at all);
// clearing it gives the owner write permission back. Hidden, system and
// archive have no effect.
//
// Times: a DOS packed date and time is a local time; it is checked field by
// field, so an impossible one (month 0, 30 February, hour 24) is refused
// rather than rolled over into another day.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace sfx {

// Maps `dosPath` into `out` (NUL-terminated, at most `outSize` bytes with the
// NUL). `ownPath` (may be null or empty) passes through unchanged when
// `dosPath` equals it exactly. False: the path is refused or too long.
bool mapDosPath(const char* dosPath, const char* ownPath, char* out, size_t outSize);

// The permission bits a file with mode `current` gets from DOS `attributes`.
mode_t modeForAttributes(mode_t current, uint8_t attributes);
// What DOS sees as the read-only attribute of a file with mode `mode`: a
// file the owner may not write cannot be created over, opened for writing
// or deleted, even by root.
inline bool dosReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

// DOS packed time and date (local time) to seconds since the epoch. False
// when a field is out of range.
bool dosTimeToUnix(uint16_t time, uint16_t date, time_t* out);
// The reverse, for a time between 1980 and 2107 (clamped to that range);
// odd seconds round down, as DOS keeps two-second steps.
void unixTimeToDos(time_t when, uint16_t* time, uint16_t* date);

}  // namespace sfx
