#include "platform/folders.h"

#include <cstdlib>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace platform {
namespace {

std::mutex g_folder_mutex;
std::string g_folder_override;

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return i == a.size() && b[i] == 0;
}

// The name of an entry of `dir` equal to `name` ignoring case; an exact match wins.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return name;
  if (access((dir + name).c_str(), F_OK) == 0) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (EqualsNoCase(name, e->d_name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard lock(g_folder_mutex);
    if (!g_folder_override.empty()) return g_folder_override;
  }
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

void SetProgramFolder(const std::string& folder) {
  // The folder as the kernel names it (absolute, links resolved), as the running
  // executable's own folder is: a program found through /proc/PID/exe then has
  // the same name whichever path led here.
  std::string named = folder;
  if (!named.empty()) {
    if (char* real = realpath(named.c_str(), nullptr)) {
      named = real;
      free(real);
    }
  }
  std::lock_guard lock(g_folder_mutex);
  g_folder_override = named;
  if (!g_folder_override.empty() && g_folder_override.back() != '/') g_folder_override += '/';
}

std::string ResolvePath(const std::string& folder, const std::string& relative) {
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    dir += MatchEntry(dir, part);
    if (slash == std::string::npos) break;
    dir += '/';
    start = slash + 1;
  }
  return dir;
}

std::string InProgramFolder(const std::string& relative) { return ResolvePath(ProgramFolder(), relative); }

}  // namespace platform
