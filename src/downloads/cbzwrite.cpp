/*
 * Writes a CBZ through a temporary file made beside the target. libarchive streams stored zip
 * entries into that file's descriptor; the file is then synced, renamed onto the target, and the
 * folder is synced. Temporary owns the descriptor and the name, and unless it is marked kept it
 * closes the descriptor and unlinks the file when it goes out of scope, so a throw from Fail or
 * Failed leaves no temporary behind. Failures that carry an errno become platform::FileError, so a
 * full disk reaches the caller as ENOSPC.
 */
#include "downloads/cbzwrite.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>

#include "common/exception.h"
#include "platform/fileio.h"

namespace downloads {
namespace {

using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;
using Entry = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// The temporary file beside the target, removed unless it was renamed.
struct Temporary {
  std::string path;
  int fd = -1;
  // Set only after the rename succeeds; the temporary's name is then gone, and the destructor must
  // not unlink.
  bool kept = false;
  ~Temporary() {
    if (fd >= 0) close(fd);
    if (!kept && !path.empty()) unlink(path.c_str());
  }
};

[[noreturn]] void Fail(int error, const std::string& path) {
  throw platform::FileError(error, path, "无法写入“" + platform::PathForMessage(path) + "”：" +
                                             platform::FileErrorText(error));
}

// libarchive's failure: the errno it kept when there is one (a full disk).
[[noreturn]] void Failed(archive* a, const std::string& path) {
  // A positive errno is reported as a file error naming the path; otherwise libarchive's own text,
  // or a fixed one when it has none, is used.
  const int error = archive_errno(a);
  if (error > 0) Fail(error, path);
  const char* text = archive_error_string(a);
  throw Exception(std::string("无法写入CBZ：") + (text ? text : "未知错误"));
}

void Add(archive* a, const std::string& name, const std::string& bytes, time_t when, const std::string& path) {
  Entry entry(archive_entry_new(), &archive_entry_free);
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_mtime(entry.get(), when, 0);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) Failed(a, path);
  // An empty entry gets only its header; its size of 0 has already been declared.
  if (!bytes.empty() && archive_write_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
    Failed(a, path);
}

}  // namespace

void WriteCbz(const std::string& target, const std::vector<TCbzPage>& pages, const std::string& comic_info,
              const std::function<std::string(int index)>& bytes_of) {
  Temporary tmp;
  tmp.path = target + platform::kTemporaryMark + "XXXXXX";
  tmp.fd = mkostemp(tmp.path.data(), O_CLOEXEC);
  if (tmp.fd < 0) {
    // The cleared path stops the destructor from unlinking a file that mkostemp never made.
    tmp.path.clear();
    Fail(errno, target);
  }
  fchmod(tmp.fd, 0644);
  {
    // Declared inside a block after tmp, so the archive is freed before the descriptor closes,
    // including during unwinding.
    WriteArchive a(archive_write_new(), &archive_write_free);
    if (!a) throw Exception("out of memory");
    archive_write_set_format_zip(a.get());
    archive_write_zip_set_compression_store(a.get());
    // Without this, libarchive pads the last write to a full block, which would leave extra bytes
    // after the zip.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open_fd(a.get(), tmp.fd) != ARCHIVE_OK) Failed(a.get(), tmp.path);
    const time_t now = time(nullptr);
    // Every page is read through bytes_of by its Index and written in the given order;
    // ComicInfo.xml comes last.
    for (const TCbzPage& p : pages) Add(a.get(), p.Name, bytes_of(p.Index), now, tmp.path);
    Add(a.get(), "ComicInfo.xml", comic_info, now, tmp.path);
    if (archive_write_close(a.get()) != ARCHIVE_OK) Failed(a.get(), tmp.path);
  }
  // The data reaches the disk before the rename, so the target name never points to a partly
  // written file.
  if (fsync(tmp.fd) != 0) Fail(errno, tmp.path);
  if (rename(tmp.path.c_str(), target.c_str()) != 0) Fail(errno, target);
  tmp.kept = true;
  // Syncing the folder makes the rename itself durable.
  const int dir = open(std::filesystem::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace downloads
