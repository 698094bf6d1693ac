#include "update/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "common/log.h"
#include "platform/fileio.h"

namespace update {
namespace {

constexpr char kHeader[] = "QUILLVEX-PACKAGE-JOURNAL 1";
constexpr char kEnd[] = "END";
// Far above any journal of a package within the entry limit.
constexpr uint64_t kMaxJournalSize = 256ull << 20;

// Names may hold any byte but NUL: "%", TAB, CR, LF and other control bytes are
// written as %XX so that a record stays one line of TAB-separated fields.
std::string Escape(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    const int hi = digit(s[i + 1]), lo = digit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out.find('\0') == std::string::npos;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// A target is a relative path with no "..": a journal never reaches out of its folder.
bool SafeTarget(const std::string& t) {
  if (t.empty() || t[0] == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = t.find('/', start);
    const std::string part = t.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// A name inside the staging folder.
bool SafeStagedName(const std::string& n, bool may_be_empty) {
  if (n.empty()) return may_be_empty;
  return n != "." && n != ".." && n.find('/') == std::string::npos;
}

bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string ErrnoText(int e) { return platform::FileErrorText(e); }

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void RemoveStaging(const std::string& staging) {
  unlink((staging + (staging.empty() || staging.back() == '/' ? "" : "/") + kJournalName).c_str());
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
}

std::string FormatJournal(const std::vector<TJournalStep>& steps) {
  std::string text = std::string(kHeader) + "\n";
  for (const TJournalStep& s : steps) {
    if (s.folder)
      text += "D\t" + Escape(s.target) + "\n";
    else
      text += "F\t" + Escape(s.target) + "\t" + Escape(s.backup) + "\t" + Escape(s.staged) + "\n";
  }
  return text + kEnd + " " + std::to_string(steps.size()) + "\n";
}

bool ParseJournal(const std::string& text, std::vector<TJournalStep>& steps) {
  steps.clear();
  size_t pos = 0;
  bool header = false;
  for (;;) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;  // cut short: no end line
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!header) {
      if (line != kHeader) return false;
      header = true;
      continue;
    }
    if (line.rfind(std::string(kEnd) + " ", 0) == 0)
      return line == std::string(kEnd) + " " + std::to_string(steps.size()) && pos == text.size();
    const std::vector<std::string> f = Fields(line);
    TJournalStep s;
    if (f.size() == 2 && f[0] == "D") {
      s.folder = true;
      if (!Unescape(f[1], s.target)) return false;
    } else if (f.size() == 4 && f[0] == "F") {
      if (!Unescape(f[1], s.target) || !Unescape(f[2], s.backup) || !Unescape(f[3], s.staged)) return false;
      if (!SafeStagedName(s.backup, true) || !SafeStagedName(s.staged, false)) return false;
    } else {
      return false;
    }
    if (!SafeTarget(s.target)) return false;
    steps.push_back(std::move(s));
  }
}

void WriteJournal(const std::string& staging, const std::vector<TJournalStep>& steps) {
  // The staged files and their names reach the disk before the journal that
  // refers to them: one flush of the file system for the whole package (a
  // flush per file costs a disk commit each, seconds for a large package).
  const int fd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) {
    const int e = errno;
    if (fd >= 0) close(fd);
    throw platform::FileError(e, staging, "无法写入文件夹“" + platform::PathForMessage(staging) + "”：" + ErrnoText(e));
  }
  close(fd);
  platform::WriteFileAtomically(staging + kJournalName, FormatJournal(steps), 0600, platform::Durability::Synced);
}

bool AllStepsDone(const std::string& destination, const std::string& staging, const std::vector<TJournalStep>& steps) {
  if (Present(staging + kRollBackMark)) return false;
  for (const TJournalStep& s : steps) {
    const std::string target = destination + s.target;
    if (s.folder) {
      struct stat st;
      if (lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    } else if (Present(staging + s.staged) || !Present(target)) {
      return false;
    }
  }
  return true;
}

bool RollBack(const std::string& destination, const std::string& staging, const std::vector<TJournalStep>& steps,
              std::string& error) {
  try {
    platform::WriteFileAtomically(staging + kRollBackMark, "", 0600, platform::Durability::Synced);
  } catch (const platform::FileError& e) {
    error = e.what();
    return false;
  }
  bool ok = true;
  auto fail = [&](const std::string& what, const std::string& path) {
    const int e = errno;
    if (ok) error = what + "“" + platform::PathForMessage(path) + "”：" + ErrnoText(e);
    ok = false;
  };
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const std::string target = destination + it->target;
    if (it->folder) {
      struct stat st;
      // A folder that someone has put files into meanwhile stays.
      if (lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) rmdir(target.c_str());
    } else if (!it->backup.empty()) {
      // The old file is still aside exactly when its step began and was not undone.
      const std::string backup = staging + it->backup;
      if (Present(backup) && rename(backup.c_str(), target.c_str()) != 0) fail("无法恢复文件", target);
    } else if (!Present(staging + it->staged) && Present(target)) {
      // A new file that was placed.
      if (unlink(target.c_str()) != 0) fail("无法删除文件", target);
    }
  }
  SyncTargets(destination, steps);
  return ok;
}

void SyncTargets(const std::string& destination, const std::vector<TJournalStep>& steps) {
  std::set<std::string> folders = {destination};
  for (const TJournalStep& s : steps) {
    const std::string target = destination + s.target;
    folders.insert(target.substr(0, target.rfind('/') + 1));
  }
  for (const std::string& f : folders) SyncFolder(f);
}

bool RecoverInterruptedPackages(const std::string& destination, std::string& error) {
  std::string dest = destination;
  if (dest.empty() || dest.back() != '/') dest += '/';
  std::vector<std::string> stagings;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dest, ec)) {
    const std::string name = e.path().filename().string();
    std::error_code type_ec;
    if (name.rfind(kStagingPrefix, 0) == 0 && e.is_directory(type_ec) && !e.is_symlink(type_ec)) stagings.push_back(name);
  }
  bool ok = true;
  for (const std::string& name : stagings) {
    const std::string staging = dest + name + "/";
    std::string text;
    int read_error = 0;
    const platform::ReadResult r = platform::ReadFileBounded(staging + kJournalName, kMaxJournalSize, text, &read_error);
    if (r == platform::ReadResult::Missing) {
      // Cut short before its plan was written (nothing was changed) or after it
      // was finished.
      RemoveStaging(staging);
      continue;
    }
    std::vector<TJournalStep> steps;
    if (r != platform::ReadResult::Read || !ParseJournal(text, steps)) {
      const std::string why = r == platform::ReadResult::Read ? std::string("内容不完整") : ErrnoText(read_error);
      if (ok) error = "无法读取更新日志“" + platform::PathForMessage(staging + kJournalName) + "”：" + why;
      ok = false;
      WriteLog("无法完成中断的更新：" + error);
      continue;
    }
    size_t files = 0;
    for (const TJournalStep& s : steps) files += s.folder ? 0 : 1;
    if (AllStepsDone(dest, staging, steps)) {
      SyncTargets(dest, steps);
      RemoveStaging(staging);
      WriteLog("中断的更新已完成：" + std::to_string(files) + "个文件已是新版本");
      continue;
    }
    std::string why;
    if (!RollBack(dest, staging, steps, why)) {
      if (ok) error = why;
      ok = false;
      WriteLog("无法撤销中断的更新：" + why);
      continue;
    }
    RemoveStaging(staging);
    WriteLog("中断的更新已撤销：" + std::to_string(files) + "个文件已恢复为原来的版本");
  }
  return ok;
}

}  // namespace update
