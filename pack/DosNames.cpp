// 8.3 name mapping. Cleaning keeps the characters DOS accepts in names,
// folds Latin letters with accents to their base letter (a careful user
// would rather see MULLER.TXT than M_LLER.TXT), and turns everything else
// into '_'. Spaces and surplus dots are dropped, as DOS cannot hold them.
#include "pack/DosNames.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

namespace sfx::pack {
namespace {

constexpr size_t kBaseMax = 8;
constexpr size_t kExtensionMax = 3;

bool acceptedByDos(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  static const std::string kPunctuation = "!#$%&'()-@^_`{}~";
  return kPunctuation.find(c) != std::string::npos;
}

// U+00C0 to U+00FF folded to ASCII; "" where there is no letter.
const char* foldLatin1(uint32_t cp) {
  static const char* const kFold[64] = {
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
      "D", "N", "O", "O", "O", "O", "O", "",  "O", "U", "U", "U", "U", "Y", "TH", "SS",
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
      "D", "N", "O", "O", "O", "O", "O", "",  "O", "U", "U", "U", "U", "Y", "TH", "Y"};
  return cp >= 0xC0 && cp <= 0xFF ? kFold[cp - 0xC0] : "";
}

// Next code point of a UTF-8 string; an invalid byte is taken alone and
// reported as U+FFFD.
uint32_t nextCodePoint(const std::string& s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
  if (extra < 0) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Cleans one stretch of a name (no dots in it). `lossy` is set when
// anything but case changed.
std::string cleanPart(const std::string& part, bool& lossy) {
  std::string out;
  for (size_t i = 0; i < part.size();) {
    const uint32_t cp = nextCodePoint(part, i);
    if (cp < 0x80) {
      char c = static_cast<char>(cp);
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c == ' ') {
        lossy = true;
      } else if (acceptedByDos(c)) {
        out += c;
      } else {
        out += '_';
        lossy = true;
      }
      continue;
    }
    lossy = true;
    const char* folded = foldLatin1(cp);
    out += *folded ? folded : "_";
  }
  return out;
}

std::string joinName(const std::string& base, const std::string& extension) {
  return extension.empty() ? base : base + "." + extension;
}

}  // namespace

bool isDosDeviceName(const std::string& base) {
  static const std::set<std::string> kDevices = {
      "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
      "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",
      "LPT9"};
  return kDevices.count(base) != 0;
}

DosNameParts cleanDosName(const std::string& hostName) {
  DosNameParts parts;
  bool lossy = false;
  size_t start = hostName.find_first_not_of('.');
  if (start == std::string::npos) start = hostName.size();
  if (start != 0) lossy = true;  // leading dots cannot stand in DOS names
  const std::string name = hostName.substr(start);
  const size_t lastDot = name.rfind('.');
  std::string base = name.substr(0, lastDot);
  std::string extension = lastDot == std::string::npos ? "" : name.substr(lastDot + 1);
  if (lastDot != std::string::npos && extension.empty()) lossy = true;  // trailing dot
  // Dots before the last one go.
  if (base.find('.') != std::string::npos) {
    base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
    lossy = true;
  }
  parts.base = cleanPart(base, lossy);
  parts.extension = cleanPart(extension, lossy);
  if (parts.base.empty()) {
    parts.base.assign(1, '_');  // not = "_": GCC 12 at -O3 warns falsely (-Wrestrict)
    lossy = true;
  }
  parts.exact = !lossy && parts.base.size() <= kBaseMax && parts.extension.size() <= kExtensionMax &&
                !isDosDeviceName(parts.base);
  return parts;
}

const std::vector<std::string>& programTempNames() {
  static const std::vector<std::string> kNames = {"$DIR$KI$.TM~", "$REP$TMP.TM~"};
  return kNames;
}

std::vector<std::string> mapFolderNames(const std::vector<std::string>& hostNames,
                                        const std::vector<std::string>& reserved) {
  std::vector<std::string> result(hostNames.size());
  std::vector<DosNameParts> parts;
  parts.reserve(hostNames.size());
  for (const std::string& name : hostNames) parts.push_back(cleanDosName(name));

  std::set<std::string> taken(reserved.begin(), reserved.end());
  // Names that fit are placed first, in the given order.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].exact) continue;
    const std::string name = joinName(parts[i].base, parts[i].extension);
    if (taken.insert(name).second) result[i] = name;
  }
  // Then the rest get the first free NAME~N. Names whose candidates are the
  // same (the base's first 6 characters and the extension decide them) go
  // on counting where the last one stopped, so a folder full of similar
  // long names costs linear time.
  std::map<std::string, uint32_t> nextSuffix;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!result[i].empty()) continue;
    const std::string extension = parts[i].extension.substr(0, kExtensionMax);
    uint32_t& next = nextSuffix[parts[i].base.substr(0, kBaseMax - 2) + "." + extension];
    for (uint32_t n = std::max<uint32_t>(next, 1);; ++n) {
      std::string suffix(1, '~');  // appended, as "~" + ... makes GCC 12 warn falsely
      suffix += std::to_string(n);
      const std::string base = parts[i].base.substr(0, kBaseMax - suffix.size()) + suffix;
      const std::string name = joinName(base, extension);
      if (taken.insert(name).second) {
        result[i] = name;
        next = n + 1;
        break;
      }
    }
  }
  return result;
}

}  // namespace sfx::pack
