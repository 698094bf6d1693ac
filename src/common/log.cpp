#include "common/log.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/helpers.h"
#include "platform/folders.h"

namespace {

// The user's time formats (LC_TIME from the environment), read once.
locale_t UserTimeLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

std::string Strftime(const char* format, const std::tm& t) {
  char buf[256];
  size_t n = strftime_l(buf, sizeof buf, format, &t, UserTimeLocale());
  return std::string(buf, n);
}

// The log folder, created when missing; empty when it cannot be created.
std::string EnsureLogFolder(const std::string& spelled) {
  std::string folder = platform::InProgramFolder(spelled);
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return {};
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return folder;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// Appends the whole line in one write; false on any failure.
bool AppendLine(const std::string& file, const std::string& line) {
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = line.data();
  size_t left = line.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

std::string FormatLogDateTime(const std::tm& local) {
  std::string text = Strftime(nl_langinfo_l(D_FMT, UserTimeLocale()), local);
  if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0) return text;
  return text + " " + Strftime(nl_langinfo_l(T_FMT, UserTimeLocale()), local);
}

std::string LogFileName(const std::tm& local) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d.LOG", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buf;
}

void WriteLog(const std::string& message) {
  // The version text and the lock live from the first line to the end of the run.
  static const std::string version = GetFileVersionText("/proc/self/exe");
  static std::mutex lock;
  std::lock_guard guard(lock);
  try {
    std::string folder = EnsureLogFolder("log/");
    if (folder.empty()) return;
    std::tm now = LocalNow();
    AppendLine(platform::ResolvePath(folder, LogFileName(now)),
               FormatLogDateTime(now) + "[" + version + "]:" + message + "\r\n");
  } catch (...) {
    // A line that cannot be written is dropped; the caller carries on.
  }
}

namespace patchmule {

void WriteLog(const std::string& message) {
  std::string folder = EnsureLogFolder("Log/");
  if (folder.empty()) return;
  std::tm now = LocalNow();
  std::string file = platform::ResolvePath(folder, LogFileName(now));
  if (!AppendLine(file, FormatLogDateTime(now) + ":" + message + "\r\n"))
    throw LogError("cannot write the log file " + file + ": " + std::strerror(errno));
}

}  // namespace patchmule
