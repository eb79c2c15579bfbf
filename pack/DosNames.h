// Host names become DOS 8.3 names.
//
// DOS keeps one upper-case namespace per folder, with at most 8 characters,
// a dot and 3 more. A host name that already fits (after upper-casing) keeps
// its form; every other name is shortened to NAME~N.EXT with the smallest N
// that is free in its folder. Names that fit are placed first, in sorted
// order, so a generated NAME~N never takes a name that some input carries
// verbatim, and the same inputs always give the same names.
#pragma once

#include <string>
#include <vector>

namespace sfx::pack {

struct DosNameParts {
  std::string base;       // upper case, only characters DOS accepts
  std::string extension;  // the same, without the dot
  // True when the host name maps onto base.extension without losing
  // anything but case, within 8.3, and is not a DOS device name.
  bool exact = false;
};

// Splits and cleans a host name (UTF-8 bytes) without shortening it.
DosNameParts cleanDosName(const std::string& hostName);

// True for names that DOS opens as a device whatever the extension
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CLOCK$).
bool isDosDeviceName(const std::string& base);

// Maps the names of one folder's entries, given in the folder's sorted
// order; `reserved` are names that must not be produced (upper case).
// Returns the 8.3 names, one per input, all distinct.
std::vector<std::string> mapFolderNames(const std::vector<std::string>& hostNames,
                                        const std::vector<std::string>& reserved = {});

// The names the program's temporary files take in the folder it runs in;
// top-level entries must avoid them.
const std::vector<std::string>& programTempNames();

}  // namespace sfx::pack
