/*
 * Decides whether locks at a path may stay local to this machine by finding the file system the
 * path lies on. The path is first resolved to an absolute one without links, then held against
 * each mountinfo line, and the deepest mount point containing it gives the type and options. Those
 * alone settle the answer. An empty result therefore covers both a type not listed here and a path
 * that could not be resolved.
 */
#include "platform/base/LockSharing.h"

#include <stdlib.h>

#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// mountinfo escapes blanks and backslashes in paths as \ooo.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Near the end of the field substr yields fewer than three characters, so a cut-off escape is
    // kept as it stands. "\040" is octal 40, a blank.
    const std::string octal = field[i] == '\\' ? field.substr(i + 1, 3) : std::string();
    if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
      out += static_cast<char>(std::stoi(octal, nullptr, 8));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

bool HasOption(const std::string& options, const std::string& wanted) {
  std::istringstream in(options);
  for (std::string option; std::getline(in, option, ',');)
    if (option == wanted) return true;
  return false;
}

// The character after the prefix must be a slash: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
bool Under(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::optional<UnsharedLocks> LocksMayNotBeShared(const std::string& path) {
  const std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), free);
  if (!real) return std::nullopt;
  std::ifstream mountinfo("/proc/self/mountinfo");
  return LocksMayNotBeShared(real.get(), mountinfo);
}

std::optional<UnsharedLocks> LocksMayNotBeShared(const std::string& where, std::istream& mountinfo) {
  // The longest mount point above the path is its file system.
  std::string bestPoint, type, options;
  for (std::string line; std::getline(mountinfo, line);) {
    // ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER_OPTIONS
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    size_t dash = 0;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // The tags before the dash vary in number, so type and options are counted from the dash.
    if (fields.size() < 6 || dash + 1 >= fields.size()) continue;
    const std::string point = Unescaped(fields[4]);
    // On equal length the later line wins, as a later mount on the same point covers the earlier
    // one.
    if (!Under(where, point) || point.size() < bestPoint.size()) continue;
    bestPoint = point;
    type = fields[dash + 1];
    options = fields[5] + (dash + 3 < fields.size() ? "," + fields[dash + 3] : "");
  }
  if (type.empty()) return std::nullopt;
  if (type.rfind("fuse", 0) == 0 || type == "9p") return UnsharedLocks{type, ""};
  if ((type == "cifs" || type == "smb3") && HasOption(options, "nobrl")) return UnsharedLocks{type, "nobrl"};
  if (type.rfind("nfs", 0) == 0) {
    for (const char* local : {"nolock", "local_lock=all", "local_lock=posix"})
      if (HasOption(options, local)) return UnsharedLocks{type, local};
  }
  return std::nullopt;
}

}  // namespace platform
