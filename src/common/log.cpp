#include "common/log.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/helpers.h"
#include "platform/codepage.h"
#include "platform/folders.h"

namespace {

// The user's regional formats: the locale that LC_TIME names in the environment
// (LC_ALL, then LC_TIME, then LANG), with that locale's own character set.
// Read at each line, so a test can pin it; each locale is opened once and kept.
struct TimeLocale {
  locale_t loc;
  std::string codeset;
};

struct OpenedLocales : std::map<std::string, TimeLocale> {
  ~OpenedLocales() {
    for (auto& [name, l] : *this) freelocale(l.loc);
  }
};

const TimeLocale& UserTimeLocale() {
  std::string name = "C";
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"})
    if (const char* v = std::getenv(var); v && *v) {
      name = v;
      break;
    }
  static std::mutex lock;
  static OpenedLocales opened;
  std::lock_guard guard(lock);
  // A locale that is not installed falls back to "C" and is looked for again at
  // the next line (it may be installed meanwhile).
  for (const std::string& n : {name, std::string("C")}) {
    auto it = opened.find(n);
    if (it != opened.end()) return it->second;
    if (locale_t l = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, n.c_str(), static_cast<locale_t>(nullptr)))
      return opened.emplace(n, TimeLocale{l, nl_langinfo_l(CODESET, l)}).first->second;
  }
  static const TimeLocale c_locale{LC_GLOBAL_LOCALE, "ANSI_X3.4-1968"};
  return c_locale;
}

std::string Strftime(const char* format, const std::tm& t, locale_t loc) {
  char buf[256];
  size_t n = strftime_l(buf, sizeof buf, format, &t, loc);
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
  const TimeLocale& user = UserTimeLocale();
  std::string text = Strftime(nl_langinfo_l(D_FMT, user.loc), local, user.loc);
  if (local.tm_hour != 0 || local.tm_min != 0 || local.tm_sec != 0)
    text += " " + Strftime(nl_langinfo_l(T_FMT, user.loc), local, user.loc);
  // The file is GBK: the locale's text is converted from its own character set.
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return text;
  std::string gbk = platform::CharsetToGbk(text, user.codeset);
  if (!gbk.empty()) return gbk;
  // Not convertible: numbers only, so the line stays GBK.
  return Strftime("%Y-%m-%d %H:%M:%S", local, user.loc);
}

std::string LogFileName(const std::tm& local) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d.LOG", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buf;
}

namespace {

// The day number of a calendar date (days since 1970-01-01), or -1 for no date.
long DayNumber(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  const std::time_t at = timegm(&t);
  if (t.tm_mday != day) return -1;  // 31 February and the like
  return static_cast<long>(at / 86400);
}

// The date of a daily file's name, as a day number; -1 for any other name.
long DateOfLogName(const std::string& name) {
  if (name.size() != 12 || !SameTextAscii(name.substr(8), ".LOG")) return -1;
  for (size_t i = 0; i < 8; ++i)
    if (name[i] < '0' || name[i] > '9') return -1;
  return DayNumber(std::stoi(name.substr(0, 4)), std::stoi(name.substr(4, 2)), std::stoi(name.substr(6, 2)));
}

}  // namespace

int PruneLogFolder(const std::string& folder, const std::tm& today) {
  const long now = DayNumber(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  DIR* d = opendir(folder.c_str());
  if (!d || now < 0) {
    if (d) closedir(d);
    return 0;
  }
  std::vector<std::string> old;
  while (dirent* e = readdir(d)) {
    const long day = DateOfLogName(e->d_name);
    if (day >= 0 && day <= now - kLogDaysKept) old.emplace_back(e->d_name);
  }
  closedir(d);
  int removed = 0;
  for (const std::string& name : old) {
    const std::string path = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

void PruneOldLogs() {
  const std::tm now = LocalNow();
  for (const char* spelled : {"log/", "Log/"}) PruneLogFolder(platform::InProgramFolder(spelled), now);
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
