// Argument parsing. Options may come in any order around the paths; a
// value follows its option as the next argument or after '='. A
// --picture-mode applies to the --picture before it, or, before any
// picture, to the pictures that follow.
#include "pack/CommandLine.h"

#include <cstdlib>

namespace sfx::pack {
namespace {

// Accepts only 1 to 9 decimal digits, so an empty text, a sign or a space fails, and the largest
// value (999,999,999) still fits a 32-bit unsigned long without overflow.
bool parseNumber(const std::string& text, unsigned long* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = std::strtoul(text.c_str(), nullptr, 10);
  return true;
}

// SxA, or N% (N may have a fraction: 0.5%).
void parseRecovery(const std::string& text, PackOptions& pack) {
  // Trailing '%' selects the percentage form. For "0.5%", strtod reads "0.5" and stops at the
  // terminator. "%" alone leaves `end` null, and "1.2.3%" stops `end` at the second dot, so both
  // are refused.
  if (!text.empty() && text.back() == '%') {
    const std::string number = text.substr(0, text.size() - 1);
    char* end = nullptr;
    const double percent = number.find_first_not_of("0123456789.") == std::string::npos && !number.empty()
                               ? std::strtod(number.c_str(), &end)
                               : 0;
    if (end == nullptr || *end != 0 || !(percent > 0 && percent <= 100)) {
      throw UsageError("--recovery " + text + ": the percentage must be above 0 and at most 100");
    }
    pack.recoveryPercent = percent;
    // Each form clears the other, so the last --recovery on the line wins.
    pack.recovery.reset();
    return;
  }
  // Splits at the first 'x' or 'X': "512x16" gives sector 512 and 16 areas. A missing 'x' or a
  // non-digit part on either side throws.
  const size_t x = text.find_first_of("xX");
  unsigned long sector = 0, areas = 0;
  if (x == std::string::npos || !parseNumber(text.substr(0, x), &sector) ||
      !parseNumber(text.substr(x + 1), &areas)) {
    throw UsageError("--recovery wants SECTORxAREAS or a percentage, for example 512x16 or 2%");
  }
  // Values above 65535 are refused here, before the narrowing casts below, so those casts cannot
  // wrap.
  if (sector > 65535 || areas > 65535) {
    throw UsageError("--recovery " + text + ": the sector size must be a multiple of 4 from 4 to 4096");
  }
  pack.recovery = RecoveryGeometry{static_cast<uint16_t>(sector), static_cast<uint16_t>(areas)};
  pack.recoveryPercent.reset();
}

}  // namespace

const char* usageText() {
  return "usage: sfx86-pack [options] -o OUT.EXE PATH...   pack files and folders\n"
         "       sfx86-pack -L FILE                         list an archive\n"
         "       sfx86-pack -t FILE                         test an archive\n"
         "\n"
         "  -o, --output FILE       the self-extracting file to write\n"
         "  -l, --level N           compression effort 1 to 9 (default 6)\n"
         "      --stored            store the data without compression\n"
         "      --delta             code the data as byte differences (with either)\n"
         "      --comment FILE      plain text comment\n"
         "      --comment-cells FILE  coloured comment: character/attribute pairs\n"
         "      --comment-ansi FILE coloured comment from text with ANSI colours\n"
         "      --picture FILE.png  picture comment\n"
         "      --picture-mode M    13h (default), 0Dh, 12h, 101h or raw\n"
         "      --recovery SxA      recovery record: sector size S, A parity areas\n"
         "      --recovery N%       recovery record of about N% of the archive\n"
         "      --stub FILE         the MZ program in front of the archive\n"
         "  -x, --exclude PATTERN   leave out files and folders that match (repeatable)\n"
         "  -@                      read more PATHs from standard input, one a line\n"
         "  -v, --verbose           show each name mapping and what was added\n"
         "  -h, --help              this text\n"
         "      --version           the version\n"
         "Comments are shown in the order given.\n";
}

// Parses in one pass. The action, the picture-mode default and the index of the latest picture
// carry across arguments, and the pack/list/test rules are checked after the loop.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool actionSet = false;
  bool optionsEnded = false;
  bool pictureModeSet = false;
  PictureMode defaultPictureMode = PictureMode::k13h;
  // Index in `comments` of the most recent --picture; -1 until one is seen.
  int lastPicture = -1;

  // -L and -t may appear only once between them, and the file they name goes to `archive`.
  const auto setAction = [&](Action action, const std::string& file) {
    if (actionSet) throw UsageError("-L and -t cannot be combined");
    actionSet = true;
    line.action = action;
    line.archive = file;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Arguments that do not start with '-' become inputs, as do empty ones, a lone "-" and
    // everything after "--".
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      line.pack.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string inlineValue;
    bool hasInline = false;
    // Long options take a value after '=': "--level=9" becomes "--level" with "9". Short options
    // take any characters after the second as an inline value, so "-vx" reaches the -v branch with
    // value "x" and throws instead of meaning -v -x.
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasInline = true;
      }
    } else if (arg.size() > 2) {
      // -l9, -oOUT.EXE
      inlineValue = arg.substr(2);
      arg = arg.substr(0, 2);
      hasInline = true;
    }
    // Without an inline value, the next argument is consumed and `i` is advanced, so that argument
    // is never read as an option or a path. "-o -x" sets the output to "-x".
    const auto value = [&]() -> std::string {
      if (hasInline) return inlineValue;
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    const auto noValue = [&]() {
      if (hasInline) throw UsageError(arg + " takes no value");
    };

    if (arg == "-o" || arg == "--output") {
      line.pack.output = value();
    } else if (arg == "-l" || arg == "--level") {
      const std::string v = value();
      unsigned long level = 0;
      if (!parseNumber(v, &level) || level < 1 || level > 9) throw UsageError("the level must be 1 to 9");
      line.pack.level = static_cast<int>(level);
    } else if (arg == "--stored") {
      noValue();
      line.pack.stored = true;
    } else if (arg == "--delta") {
      noValue();
      line.pack.delta = true;
    } else if (arg == "--comment") {
      // Text, cell and ANSI comments carry the default mode k13h. --picture-mode never touches
      // them, because it changes only `lastPicture` or the default.
      line.pack.comments.push_back({CommentKind::kText, value(), PictureMode::k13h});
    } else if (arg == "--comment-cells") {
      line.pack.comments.push_back({CommentKind::kCells, value(), PictureMode::k13h});
    } else if (arg == "--comment-ansi") {
      line.pack.comments.push_back({CommentKind::kAnsi, value(), PictureMode::k13h});
    } else if (arg == "--picture") {
      // A picture takes whatever default is in force at this point, so a --picture-mode before the
      // first picture also covers the later ones.
      line.pack.comments.push_back({CommentKind::kPicture, value(), defaultPictureMode});
      lastPicture = static_cast<int>(line.pack.comments.size()) - 1;
    } else if (arg == "--picture-mode") {
      const std::string v = value();
      PictureMode mode;
      if (!parsePictureMode(v, &mode)) {
        throw UsageError("--picture-mode " + v + ": use 13h, 0Dh, 12h, 101h or raw");
      }
      // After a picture, each --picture-mode overwrites that picture's mode, and the last one
      // wins. Before any picture, only one is allowed: `pictureModeSet` is tested only in this
      // branch.
      if (lastPicture >= 0) {
        line.pack.comments[static_cast<size_t>(lastPicture)].pictureMode = mode;
      } else {
        if (pictureModeSet) throw UsageError("--picture-mode is given twice before any --picture");
        defaultPictureMode = mode;
      }
      pictureModeSet = true;
    } else if (arg == "--recovery") {
      parseRecovery(value(), line.pack);
    } else if (arg == "-x" || arg == "--exclude") {
      const std::string pattern = value();
      if (pattern.empty()) throw UsageError(arg + " needs a pattern");
      line.pack.exclude.push_back(pattern);
    } else if (arg == "-@") {
      noValue();
      line.pathsFromInput = true;
    } else if (arg == "--stub") {
      line.pack.stubPath = value();
    } else if (arg == "-v" || arg == "--verbose") {
      noValue();
      line.verbose = true;
    } else if (arg == "-L" || arg == "--list") {
      setAction(Action::kList, value());
    } else if (arg == "-t" || arg == "--test") {
      setAction(Action::kTest, value());
    } else if (arg == "-h" || arg == "--help") {
      // Help and version return at once, so later arguments and the final checks are skipped, and
      // "-h --bogus" still prints help.
      line.action = Action::kHelp;
      return line;
    } else if (arg == "--version") {
      line.action = Action::kVersion;
      return line;
    } else {
      // Reports `args[i]` as typed, including any "=value", rather than the trimmed name.
      throw UsageError("unknown option " + args[i]);
    }
  }

  // Packing needs an output and either paths or -@. Listing and testing refuse paths, -o and -@,
  // because their one file travels in `archive`.
  if (line.action == Action::kPack) {
    if (line.pack.output.empty()) throw UsageError("no output file: give -o OUT.EXE");
    if (line.pack.inputs.empty() && !line.pathsFromInput) {
      throw UsageError("nothing to pack: give the files and folders");
    }
  } else if (!line.pack.inputs.empty() || !line.pack.output.empty() || line.pathsFromInput) {
    throw UsageError(std::string(line.action == Action::kList ? "-L" : "-t") +
                     " takes one archive and no other files");
  }
  return line;
}

// Lines split only at '\n': a '\r' before it stays in the path, and a final line without a newline
// is still kept.
void readPathList(FILE* in, std::vector<std::string>& paths) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (!line.empty()) paths.push_back(line);
    line.clear();
  }
  if (!line.empty()) paths.push_back(line);
}

}  // namespace sfx::pack
