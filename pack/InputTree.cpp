// Walking the inputs. Each folder's entries are sorted by host name before
// they are named, so the 8.3 names and the record order depend only on the
// inputs. Within a folder the files come first and then the subfolders,
// each followed by its whole subtree.
//
// Loops are impossible by construction (links inside folders are not
// followed), and the folders on the current walk are also remembered by
// device and inode, so a bind mount of an ancestor cannot loop either.
#include "pack/InputTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "pack/DosNames.h"
#include "platform/Platform.h"

namespace sfx::pack {
namespace {

struct Candidate {
  std::string hostName;
  std::string hostPath;
  std::string archivePath;  // host names, '/'-separated, as the archive holds it
  struct stat info;
};

std::string errorText(int error) { return std::strerror(error); }

std::string joinHostPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether this process may read an entry, judged from its permission bits
// where they grant it (no system call a file): the owner's, the group's or
// everyone's bits, as the kernel picks them. Where the bits refuse, the
// kernel is asked, since an access list may still grant reading.
class ReadAccess {
 public:
  ReadAccess() : user_(geteuid()), group_(getegid()) {
    const int n = getgroups(0, nullptr);
    if (n > 0) {
      groups_.resize(static_cast<size_t>(n));
      groups_.resize(static_cast<size_t>(std::max(0, getgroups(n, groups_.data()))));
    }
  }

  bool granted(const Candidate& c) const {
    if (bitsGrant(c.info)) return true;
    return faccessat(AT_FDCWD, c.hostPath.c_str(), R_OK, AT_EACCESS) == 0;
  }

 private:
  bool bitsGrant(const struct stat& info) const {
    if (info.st_uid == user_) return (info.st_mode & S_IRUSR) != 0;
    const bool member = info.st_gid == group_ ||
                        std::find(groups_.begin(), groups_.end(), info.st_gid) != groups_.end();
    return (info.st_mode & (member ? S_IRGRP : S_IROTH)) != 0;
  }

  uid_t user_;
  gid_t group_;
  std::vector<gid_t> groups_;
};

class Scanner {
 public:
  Scanner(Log& log, const std::vector<std::string>& exclude) : log_(log), exclude_(exclude) {}

  InputTree run(const std::vector<std::string>& paths) {
    std::vector<Candidate> top;
    for (const std::string& path : paths) addArgument(path, top);
    placeFolder(top, -1, "", programTempNames());
    return std::move(tree_);
  }

 private:
  // Fails early, before any output is written, on an input that cannot be
  // read; the file itself is opened once, when it is packed.
  void checkReadable(const Candidate& c) const {
    if (access_.granted(c)) return;
    const char* what = S_ISDIR(c.info.st_mode) ? "cannot read folder " : "cannot read ";
    throw PackError(what + c.hostPath + ": " + errorText(errno));
  }

  void addArgument(const std::string& path, std::vector<Candidate>& top) {
    Candidate c;
    c.hostPath = path;
    if (::stat(path.c_str(), &c.info) != 0) {
      throw PackError("cannot read " + path + ": " + errorText(errno));
    }
    if (!S_ISREG(c.info.st_mode) && !S_ISDIR(c.info.st_mode)) {
      throw PackError(path + " is neither a file nor a folder");
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    c.hostName = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const bool contentsOnly = c.hostName == "." || c.hostName == ".." || c.hostName == "/" || c.hostName.empty();
    c.archivePath = c.hostName;
    if (!contentsOnly && leftOut(c)) return;
    checkReadable(c);
    if (!seenArguments_.insert({c.info.st_dev, c.info.st_ino}).second) {
      log_.warning(path + " is given twice; packed once");
      return;
    }
    // ".", ".." and "/" have no name of their own: their contents go to the
    // top level, as an archiver's "pack this folder" does.
    if (contentsOnly) {
      if (!S_ISDIR(c.info.st_mode)) throw PackError(path + " is not a folder");
      folderStack_.insert({c.info.st_dev, c.info.st_ino});
      for (Candidate& child : readFolder(path, "")) top.push_back(std::move(child));
      return;
    }
    top.push_back(std::move(c));
  }

  // The entries of a host folder that can go into the archive, unsorted.
  std::vector<Candidate> readFolder(const std::string& folder, const std::string& archiveFolder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) throw PackError("cannot read folder " + folder + ": " + errorText(errno));
    std::vector<Candidate> out;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      Candidate c;
      c.hostName = name;
      c.hostPath = joinHostPath(folder, name);
      c.archivePath = archiveFolder.empty() ? name : archiveFolder + "/" + name;
      // Relative to the open folder: one name looked up, not the whole path.
      if (fstatat(dirfd(dir), e->d_name, &c.info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        closedir(dir);
        throw PackError("cannot read " + c.hostPath + ": " + errorText(error));
      }
      if (S_ISLNK(c.info.st_mode)) {
        log_.warning("skipped symbolic link " + c.hostPath);
        continue;
      }
      if (!S_ISREG(c.info.st_mode) && !S_ISDIR(c.info.st_mode)) {
        log_.warning("skipped " + c.hostPath + ": neither a file nor a folder");
        continue;
      }
      if (leftOut(c)) continue;
      out.push_back(std::move(c));
    }
    closedir(dir);
    return out;
  }

  // Names the entries of one folder and appends them, files first, then
  // each subfolder with its subtree.
  void placeFolder(std::vector<Candidate> children, int parent, const std::string& parentDosPath,
                   const std::vector<std::string>& reserved) {
    std::stable_sort(children.begin(), children.end(),
                     [](const Candidate& a, const Candidate& b) { return a.hostName < b.hostName; });
    std::vector<std::string> hostNames;
    for (const Candidate& c : children) hostNames.push_back(c.hostName);
    const std::vector<std::string> dosNames = mapFolderNames(hostNames, reserved);

    for (int pass = 0; pass < 2; ++pass) {
      const bool folders = pass == 1;
      for (size_t i = 0; i < children.size(); ++i) {
        Candidate& c = children[i];
        if (S_ISDIR(c.info.st_mode) != folders) continue;
        checkReadable(c);
        InputEntry entry;
        entry.hostPath = c.hostPath;
        entry.dosName = dosNames[i];
        entry.dosPath = parentDosPath.empty() ? dosNames[i] : parentDosPath + "\\" + dosNames[i];
        entry.parent = parent;
        entry.directory = folders;
        entry.size = folders ? 0 : static_cast<uint64_t>(c.info.st_size);
        entry.device = c.info.st_dev;
        entry.inode = c.info.st_ino;
        const DosStamp stamp = dosStampOf(c.info.st_mtime);
        if (stamp.clamped) {
          log_.warning(c.hostPath + ": modification time outside 1980 to 2107; clamped");
        }
        entry.dosTime = stamp.time;
        entry.dosDate = stamp.date;
        if (folders) {
          entry.attributes = kAttrDirectory;
        } else {
          entry.attributes = (c.info.st_mode & S_IWUSR) ? kAttrArchive : kAttrReadOnly;
        }
        log_.note(c.hostPath + " -> " + entry.dosPath + (folders ? "\\" : ""));
        const int index = static_cast<int>(tree_.entries.size());
        const std::string dosPath = entry.dosPath;
        tree_.entries.push_back(std::move(entry));
        if (folders) descend(c, index, dosPath);
      }
    }
  }

  void descend(const Candidate& folder, int index, const std::string& dosPath) {
    const std::pair<dev_t, ino_t> id{folder.info.st_dev, folder.info.st_ino};
    if (!folderStack_.insert(id).second) {
      log_.warning("skipped " + folder.hostPath + ": it contains itself");
      return;
    }
    placeFolder(readFolder(folder.hostPath, folder.archivePath), index, dosPath, {});
    folderStack_.erase(id);
  }

  bool leftOut(const Candidate& c) {
    for (const std::string& pattern : exclude_) {
      const char* anchored = pattern.c_str() + (pattern[0] == '/' ? 1 : 0);
      const bool matches = pattern.find('/') == std::string::npos
                               ? fnmatch(pattern.c_str(), c.hostName.c_str(), 0) == 0
                               : fnmatch(anchored, c.archivePath.c_str(), FNM_PATHNAME) == 0;
      if (matches) {
        log_.note("left out " + c.hostPath + (S_ISDIR(c.info.st_mode) ? "/" : ""));
        return true;
      }
    }
    return false;
  }

  Log& log_;
  const std::vector<std::string>& exclude_;
  const ReadAccess access_;
  InputTree tree_;
  std::set<std::pair<dev_t, ino_t>> seenArguments_;
  std::set<std::pair<dev_t, ino_t>> folderStack_;
};

}  // namespace

InputTree scanInputs(const std::vector<std::string>& paths, Log& log, const std::vector<std::string>& exclude) {
  return Scanner(log, exclude).run(paths);
}

DosStamp dosStampOf(time_t t) {
  DosStamp stamp;
  struct tm local;
  if (!localtime_r(&t, &local)) {
    local = {};
    local.tm_year = 80;
    local.tm_mday = 1;
    stamp.clamped = true;
  }
  int year = local.tm_year + 1900;
  int month = local.tm_mon + 1, day = local.tm_mday;
  int hour = local.tm_hour, minute = local.tm_min, second = std::min(local.tm_sec, 59);
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    stamp.clamped = true;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
    stamp.clamped = true;
  }
  stamp.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  stamp.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return stamp;
}

}  // namespace sfx::pack
