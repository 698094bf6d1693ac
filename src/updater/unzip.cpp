#include "updater/unzip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/fileio.h"
#include "update/updatenames.h"
#include "updater/targets.h"

namespace patchmule {
namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// libarchive's text (ASCII as a rule), or a stand-in when it left none.
std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text && *text ? text : "未知错误";
}

// An entry's name for a message.
std::string Shown(const std::string& name) { return "“" + platform::PathForMessage(name) + "”"; }

// Entry names convert to the thread's locale, which must be UTF-8 for names to
// convert the same under LANG=C, with no locale set or under any other setting.
class Utf8NamesLocale {
 public:
  Utf8NamesLocale() {
    static const locale_t utf8 = [] {
      locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
      return l ? l : newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    }();
    if (!utf8) throw UnzipError("系统没有UTF-8区域设置，无法读取文件名");
    previous_ = uselocale(utf8);
  }
  ~Utf8NamesLocale() { uselocale(previous_); }
  Utf8NamesLocale(const Utf8NamesLocale&) = delete;
  Utf8NamesLocale& operator=(const Utf8NamesLocale&) = delete;

 private:
  locale_t previous_;
};

ReadArchive OpenArchive(const std::string& path) {
  ReadArchive a(archive_read_new(), &archive_read_free);
  if (!a) throw UnzipError("out of memory");
  // The central directory is what says what a package holds: a file that lacks a
  // whole one is damaged, even if its first entries read.
  archive_read_support_format_zip_seekable(a.get());
  // Names without the archive's UTF-8 flag come through as their bytes; NameAsUtf8
  // decides between UTF-8 and GBK for each.
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    throw UnzipError("无法打开“" + platform::PathForMessage(path) + "”：" + ErrorText(a.get()));
  return a;
}

// Archives made on Windows store no Unix mode; libarchive then reports 0664 (0444
// for a read-only file). Those and modes the owner cannot read count as none.
int StoredMode(archive_entry* entry) {
  const int perm = static_cast<int>(archive_entry_perm(entry) & 0777);
  if (perm == 0664 || perm == 0444 || (perm & 0400) == 0) return -1;
  return perm;
}

void WriteAll(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw UnzipError("无法写入“" + platform::PathForMessage(path) + "”：" + platform::FileErrorText(errno));
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

std::vector<StagedEntry> StageArchive(const std::string& archive_path, const std::string& staging,
                                      const std::string& prefix) {
  Utf8NamesLocale names_locale;
  ReadArchive a = OpenArchive(archive_path);
  std::vector<StagedEntry> entries;
  unsigned long long total = 0;
  std::vector<char> buffer(64 * 1024);
  archive_entry* entry;
  int rc;
  // A warning (a name that does not convert, a bad header field) counts as damage.
  while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    if (entries.size() >= kMaxPackageEntries) throw UnzipError("更新包的文件数超过上限");
    const char* raw = archive_entry_pathname(entry);
    // Flagged names arrive as UTF-8; others as stored: UTF-8 when they are valid
    // UTF-8 (Info-ZIP's zip on a UTF-8 system), else the Windows code page, GBK.
    const std::string name = NameAsUtf8(raw ? raw : "");
    if (name.empty() && raw && *raw) throw UnzipError("文件名既不是UTF-8也不是GBK");
    StagedEntry e;
    const mode_t type = archive_entry_filetype(entry);
    if (!SplitRelativePath(name, false, e.parts) || (e.parts.empty() && type != AE_IFDIR))
      throw UnzipError("不安全的文件名" + Shown(name));
    if (e.parts.empty()) continue;  // "./": the destination itself
    if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
      throw UnzipError("链接或设备文件" + Shown(name));
    if (archive_entry_is_encrypted(entry)) throw UnzipError("加密的文件" + Shown(name));
    e.directory = type == AE_IFDIR;
    e.mode = StoredMode(entry);
    if (!e.directory) {
      e.data = staging + (staging.empty() || staging.back() == '/' ? "" : "/") + prefix + "new-" + std::to_string(entries.size());
      int fd = open(e.data.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) throw UnzipError("无法创建“" + platform::PathForMessage(e.data) + "”：" + platform::FileErrorText(errno));
      try {
        for (;;) {
          la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
          if (n == 0) break;
          if (n < 0) throw UnzipError("文件" + Shown(name) + "已损坏：" + ErrorText(a.get()));
          total += static_cast<unsigned long long>(n);
          if (total > kMaxPackageBytes) throw UnzipError("更新包解开后超过大小上限");
          WriteAll(fd, buffer.data(), static_cast<size_t>(n), e.data);
        }
      } catch (...) {
        close(fd);
        throw;
      }
      if (close(fd) != 0) throw UnzipError("无法写入“" + platform::PathForMessage(e.data) + "”：" + platform::FileErrorText(errno));
    }
    entries.push_back(std::move(e));
  }
  if (rc != ARCHIVE_EOF) throw UnzipError("更新包已损坏：" + ErrorText(a.get()));
  return entries;
}

}  // namespace patchmule
