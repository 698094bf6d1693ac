/*
 * Keeps writes inside the program folder and picks file modes: SplitRelativePath makes safe
 * components, ResolveInside rejoins and resolves them, then asks StaysInside (which follows links)
 * whether the result is under the folder; ModeFor keeps a replaced file's mode, else ModeForNew
 * applies.
 */
#include "updater/targets.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/folders.h"
#include "update/updatenames.h"

namespace patchmule {
namespace {

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  // Answers an empty string when realpath fails, for example for a path that does not exist;
  // callers treat empty as not inside.
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

bool IsProgramName(const std::string& name) { return name == "Quillvex" || name == "Patchmule" || name == "qvx"; }

mode_t ModeFor(const std::string& destination, const std::string& name) {
  struct stat st;
  // stat follows links, and 07777 keeps the setuid, setgid and sticky bits of the replaced regular
  // file.
  if (stat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return ModeForNew(name, -1);
}

mode_t ModeForNew(const std::string& name, int stored) {
  mode_t mode = stored >= 0 ? static_cast<mode_t>(stored) & 0777 : 0644;
  // Each read bit shifted two places becomes the execute bit of the same class: 0644 gives 0755.
  if (IsProgramName(name)) mode |= (mode & 0444) >> 2;  // r -> x
  return mode;
}

bool SplitRelativePath(const std::string& relative, bool gbk, std::vector<std::string>& parts) {
  parts.clear();
  if (relative.empty() || relative[0] == '/' || relative[0] == '\\') return false;
  std::string part;
  auto flush = [&] {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (size_t i = 0; i < relative.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(relative[i]);
    if (c == 0) return false;
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
      continue;
    }
    part += relative[i];
    // A GBK lead byte and its trail byte go into the part together, so a trail byte equal to "\"
    // never splits a name.
    if (gbk && c >= 0x81 && c <= 0xFE && i + 1 < relative.size() && IsGbkTrailByte(relative[i + 1]))
      part += relative[++i];
  }
  return flush();
}

bool StaysInside(const std::string& folder, const std::string& path) {
  const std::string root = RealPath(folder);
  if (root.empty()) return false;
  std::string probe = path;
  while (!probe.empty() && probe.back() == '/') probe.pop_back();
  std::string real;
  while (!probe.empty()) {
    struct stat st;
    if (lstat(probe.c_str(), &st) == 0) {
      real = RealPath(probe);
      break;
    }
    // Walks up one component at a time to the deepest ancestor that exists; once no "/" is left
    // the probe empties and the answer is false.
    probe.erase(probe.rfind('/') == std::string::npos ? 0 : probe.rfind('/'));
  }
  if (real.empty()) return false;
  // The "/" after root stops /opt/app2 from counting as inside /opt/app.
  return real == root || real.compare(0, root.size() + 1, root + "/") == 0;
}

bool ResolveInside(const std::string& folder, const std::string& relative, std::string& out) {
  std::vector<std::string> parts;
  if (!SplitRelativePath(relative, false, parts) || parts.empty()) return false;
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : "/") + p;
  out = platform::ResolvePath(folder, joined);
  return StaysInside(folder, out);
}

}  // namespace patchmule
