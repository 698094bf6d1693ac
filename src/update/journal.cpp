/*
 * Writes, reads, marks and carries out the plan of one package installed through a staging folder.
 * A journal is a header line, a state line (`STATE F` or `STATE B`), one TAB-separated record per
 * step, and an `END n` line giving the record count. WriteJournal flushes the staging folder
 * before it writes the journal, and MarkRollingBack later changes the state line's last byte in
 * place. RecoverInterruptedPackages finds each staging folder, then parses and checks its journal.
 * It either confirms the steps forward (AllStepsDone, then SyncTargets) or undoes them with
 * RollBack, and after either it removes the folder.
 */
#include "update/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <set>

#include "common/log.h"
#include "platform/fileio.h"

namespace update {
namespace {

// Only the current header is followed by a state line. ParseJournal still accepts the older
// header, whose journals have none. Both headers have the same length, which MarkRollingBack
// relies on.
constexpr char kHeader[] = "QUILLVEX-PACKAGE-JOURNAL 2";
constexpr char kOldHeader[] = "QUILLVEX-PACKAGE-JOURNAL 1";
// The state line follows the header; its last byte is the mark.
constexpr char kForward[] = "STATE F";
constexpr char kBack[] = "STATE B";
constexpr char kEnd[] = "END";
// Far above any journal of a package within the entry limit.
constexpr uint64_t kMaxJournalSize = 256ull << 20;

// Names may hold any byte but NUL: "%", TAB, CR, LF and other control bytes are
// written as %XX so that a record stays one line of TAB-separated fields.
std::string Escape(const std::string& s) {
  // Each escaped byte becomes '%' followed by two uppercase hex digits. A TAB (0x09) becomes "%09"
  // and '%' becomes "%25". Bytes from 0x80 up pass through unchanged.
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

// Accepts only uppercase hex digits. It fails on a lowercase digit, on a '%' cut off at the end,
// or on a decoded NUL.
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
    // For "a%09b" (size 5) the '%' at i=1 needs i+2=3 < 5. A trailing "%4" fails.
    if (i + 2 >= s.size()) return false;
    const int hi = digit(s[i + 1]), lo = digit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // A name holding NUL could not be passed to the file calls as a C string.
  return out.find('\0') == std::string::npos;
}

// Splits at every TAB and keeps empty fields. "F\tx\t\ty" gives four fields with an empty backup,
// and a line without a TAB gives one field.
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
  // Also rejects a doubled or trailing slash, since either yields an empty component.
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
  // A backup is empty for a new file. The staged name never is.
  if (n.empty()) return may_be_empty;
  return n != "." && n != ".." && n.find('/') == std::string::npos;
}

// Uses lstat, so a dangling link counts as present.
bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string ErrnoText(int e) { return platform::FileErrorText(e); }

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: a folder that cannot be opened is not flushed, and fsync's result is not checked.
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void RemoveStaging(const std::string& staging) {
  // The journal goes first, so a removal cut short leaves a folder without a journal, which
  // recovery discards. Errors from remove_all are ignored.
  unlink((staging + (staging.empty() || staging.back() == '/' ? "" : "/") + kJournalName).c_str());
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
}

std::string FormatJournal(const std::vector<TJournalStep>& steps) {
  // A new journal always starts in the forward state.
  std::string text = std::string(kHeader) + "\n" + kForward + "\n";
  for (const TJournalStep& s : steps) {
    if (s.folder)
      text += "D\t" + Escape(s.target) + "\n";
    else
      text += "F\t" + Escape(s.target) + "\t" + Escape(s.backup) + "\t" + Escape(s.staged) + "\n";
  }
  // The count lets ParseJournal tell a whole journal from a cut-off one.
  return text + kEnd + " " + std::to_string(steps.size()) + "\n";
}

bool ParseJournal(const std::string& text, std::vector<TJournalStep>& steps, bool* rolling_back) {
  steps.clear();
  if (rolling_back) *rolling_back = false;
  size_t pos = 0;
  // 0 means the header is expected, 1 the state line, and 2 records. The older header jumps
  // straight to 2.
  int head_lines = 0;  // the header, and the state line of a current journal
  for (;;) {
    const size_t nl = text.find('\n', pos);
    // A text whose last line lacks its newline is rejected.
    if (nl == std::string::npos) return false;  // cut short: no end line
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (head_lines == 0) {
      if (line == kOldHeader) {
        head_lines = 2;
      } else if (line == kHeader) {
        head_lines = 1;
      } else {
        return false;
      }
      continue;
    }
    if (head_lines == 1) {
      if (line != kForward && line != kBack) return false;
      if (rolling_back) *rolling_back = line == kBack;
      head_lines = 2;
      continue;
    }
    if (line.rfind(std::string(kEnd) + " ", 0) == 0)
      return line == std::string(kEnd) + " " + std::to_string(steps.size()) && pos == text.size();
    const std::vector<std::string> f = Fields(line);
    TJournalStep s;
    // A folder record has exactly two fields and a file record four. Anything else is rejected.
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
  // syncfs flushes the whole file system holding the staging folder. errno is saved before close
  // can change it.
  if (fd < 0 || syncfs(fd) != 0) {
    const int e = errno;
    if (fd >= 0) close(fd);
    throw platform::FileError(e, staging, "无法写入文件夹“" + platform::PathForMessage(staging) + "”：" + ErrnoText(e));
  }
  close(fd);
  // The journal name is appended directly, so `staging` must end with "/".
  platform::WriteFileAtomically(staging + kJournalName, FormatJournal(steps), 0600, platform::Durability::Synced);
}

void MarkRollingBack(const std::string& staging) {
  const std::string path = staging + kJournalName;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  auto fail = [&](int e) {
    if (fd >= 0) close(fd);
    throw platform::FileError(e, path, "无法写入更新日志“" + platform::PathForMessage(path) + "”：" + ErrnoText(e));
  };
  if (fd < 0) fail(errno);
  char head[sizeof kHeader - 1];
  // A short read may leave errno at 0, so EIO is reported then.
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) fail(errno ? errno : EIO);
  // An older journal is marked by a separate file, since it has no state line to change.
  if (std::string(head, sizeof head) == kOldHeader) {
    // An older journal has no state line: its mark is a file of its own.
    close(fd);
    platform::WriteFileAtomically(staging + kRollBackMark, "", 0600, platform::Durability::Synced);
    return;
  }
  // The offset is the header's 26 bytes, plus its newline, plus 6 bytes into "STATE F": 26+1+6 =
  // 33, the 'F'. That single byte becomes 'B'.
  const off_t at = static_cast<off_t>(sizeof kHeader - 1 + 1 + sizeof kForward - 2);
  // fdatasync makes the mark durable before any step is undone.
  if (pwrite(fd, &kBack[sizeof kBack - 2], 1, at) != 1 || fdatasync(fd) != 0) fail(errno);
  close(fd);
}

bool IsUserFileName(const std::string& name) {
  for (const char* user : {"MyFavorites.xml", "MyHistory.xml", "Config.ini"}) {
    // Lengths are compared first, then each byte through ASCII tolower.
    if (name.size() != std::char_traits<char>::length(user)) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(user[i]));
    if (same) return true;
  }
  return false;
}

bool TrustedJournal(const std::string& destination, const std::string& staging, const std::vector<TJournalStep>& steps,
                    std::string& why) {
  std::string folder = staging;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  struct stat st;
  // The folder must be a real directory owned by the effective user, with no group or other
  // permission bits.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    why = "临时文件夹不是当前用户的私有文件夹";
    return false;
  }
  for (const TJournalStep& s : steps) {
    if (IsUserFileName(s.target)) {
      why = "日志涉及用户文件“" + platform::PathForMessage(s.target) + "”";
      return false;
    }
    size_t start = 0;
    for (;;) {
      const size_t slash = s.target.find('/', start);
      const std::string part = s.target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      // A component beginning with the staging prefix at any depth is refused.
      if (part.rfind(kStagingPrefix, 0) == 0) {
        why = "日志涉及临时文件夹“" + platform::PathForMessage(s.target) + "”";
        return false;
      }
      if (slash == std::string::npos) break;
      // A folder on the way may be missing (the step creates it), never a link.
      if (lstat((destination + s.target.substr(0, slash)).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        why = "日志的目标路径中有链接“" + platform::PathForMessage(s.target.substr(0, slash)) + "”";
        return false;
      }
      start = slash + 1;
    }
  }
  return true;
}

bool AllStepsDone(const std::string& destination, const std::string& staging, const std::vector<TJournalStep>& steps,
                  bool rolling_back) {
  // Either mark, the state line or the older mark file, means the package only goes back.
  if (rolling_back || Present(staging + kRollBackMark)) return false;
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
    // The mark comes first. If it cannot be written, nothing is undone.
    MarkRollingBack(staging);
  } catch (const platform::FileError& e) {
    error = e.what();
    return false;
  }
  bool ok = true;
  auto fail = [&](const std::string& what, const std::string& path) {
    const int e = errno;
    // Only the first error is reported. Later failures still clear `ok`, and the loop goes on.
    if (ok) error = what + "“" + platform::PathForMessage(path) + "”：" + ErrnoText(e);
    ok = false;
  };
  // Reverse order empties created folders before their own steps try rmdir.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const std::string target = destination + it->target;
    if (it->folder) {
      struct stat st;
      // A folder that someone has put files into meanwhile stays.
      if (lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) rmdir(target.c_str());
    } else if (!it->backup.empty()) {
      // The old file is still aside exactly when its step began and was not undone.
      const std::string backup = staging + it->backup;
      // Renaming the backup over the target replaces the new file in one step.
      if (Present(backup) && rename(backup.c_str(), target.c_str()) != 0) fail("无法恢复文件", target);
    } else if (!Present(staging + it->staged) && Present(target)) {
      // A new file that was placed.
      if (unlink(target.c_str()) != 0) fail("无法删除文件", target);
    }
  }
  // Runs even when some step failed.
  SyncTargets(destination, steps);
  return ok;
}

void SyncTargets(const std::string& destination, const std::vector<TJournalStep>& steps) {
  std::set<std::string> folders = {destination};
  for (const TJournalStep& s : steps) {
    const std::string target = destination + s.target;
    // The parent of each target is synced: "lib/x.so" under "/p/" adds "/p/lib/", and "a.txt" adds
    // "/p/".
    folders.insert(target.substr(0, target.rfind('/') + 1));
  }
  for (const std::string& f : folders) SyncFolder(f);
}

bool RecoverInterruptedPackages(const std::string& destination, std::string& error) {
  std::string dest = destination;
  // Paths are built by concatenation, so the destination needs a trailing slash.
  if (dest.empty() || dest.back() != '/') dest += '/';
  std::vector<std::string> stagings;
  std::error_code ec;
  // Iteration errors are ignored. Names are collected first so removals do not disturb the
  // iteration.
  for (const auto& e : std::filesystem::directory_iterator(dest, ec)) {
    const std::string name = e.path().filename().string();
    std::error_code type_ec;
    // Only real directories with the prefix qualify. Links are skipped.
    if (name.rfind(kStagingPrefix, 0) == 0 && e.is_directory(type_ec) && !e.is_symlink(type_ec)) stagings.push_back(name);
  }
  bool ok = true;
  for (const std::string& name : stagings) {
    const std::string staging = dest + name + "/";
    std::string text;
    int read_error = 0;
    const platform::ReadResult r = platform::ReadFileBounded(staging + kJournalName, kMaxJournalSize, text, &read_error);
    // A missing journal means the folder is stale either way.
    if (r == platform::ReadResult::Missing) {
      // Cut short before its plan was written (nothing was changed) or after it
      // was finished.
      RemoveStaging(staging);
      continue;
    }
    std::vector<TJournalStep> steps;
    bool rolling_back = false;
    if (r != platform::ReadResult::Read || !ParseJournal(text, steps, &rolling_back)) {
      // Tells a read error apart from a text that failed to parse.
      const std::string why = r == platform::ReadResult::Read ? std::string("内容不完整") : ErrnoText(read_error);
      if (ok) error = "无法读取更新日志“" + platform::PathForMessage(staging + kJournalName) + "”：" + why;
      ok = false;
      WriteLog("无法完成中断的更新：" + error);
      continue;
    }
    std::string untrusted;
    // An untrusted journal does not count as a failure and leaves `ok` unchanged.
    if (!TrustedJournal(dest, staging, steps, untrusted)) {
      // Not one this program made: it is neither carried out nor removed.
      WriteLog("忽略不可信的更新日志“" + platform::PathForMessage(staging + kJournalName) + "”：" + untrusted);
      continue;
    }
    size_t files = 0;
    for (const TJournalStep& s : steps) files += s.folder ? 0 : 1;
    // With every step done, the new names are flushed before the staging folder, holding the old
    // files, is removed.
    if (AllStepsDone(dest, staging, steps, rolling_back)) {
      SyncTargets(dest, steps);
      RemoveStaging(staging);
      WriteLog("中断的更新已完成：" + std::to_string(files) + "个文件已是新版本");
      continue;
    }
    std::string why;
    // On failure the staging folder stays, so the next run retries.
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
