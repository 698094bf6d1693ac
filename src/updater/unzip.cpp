#include "updater/unzip.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;

ReadArchive OpenArchive(const std::string& path) {
  ReadArchive a(archive_read_new(), &archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    throw UnzipError(std::string("cannot open ") + path + ": " + archive_error_string(a.get()));
  return a;
}

// An entry path that stays inside the destination: relative, no "..".
bool SafePath(const std::string& p) {
  if (p.empty() || p[0] == '/' || p.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    std::string part = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

int ExtractArchive(const std::string& archive_path, const std::string& destination) {
  // First pass: every entry must be a plain file or folder with a safe path.
  {
    ReadArchive a = OpenArchive(archive_path);
    archive_entry* entry;
    int rc;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
      const char* name = archive_entry_pathname(entry);
      mode_t type = archive_entry_filetype(entry);
      if (!name || !SafePath(name)) throw UnzipError(std::string("unsafe entry ") + (name ? name : "(none)"));
      if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry))
        throw UnzipError(std::string("link or device entry ") + name);
      if (archive_read_data_skip(a.get()) != ARCHIVE_OK) throw UnzipError(archive_error_string(a.get()));
    }
    if (rc != ARCHIVE_EOF) throw UnzipError(std::string("damaged archive: ") + archive_error_string(a.get()));
  }

  // Second pass: extract.
  ReadArchive a = OpenArchive(archive_path);
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(), &archive_write_free);
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SAFE_WRITES | ARCHIVE_EXTRACT_TIME);
  std::string dest = destination;
  if (!dest.empty() && dest.back() != '/') dest += '/';
  int files = 0;
  archive_entry* entry;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    const bool is_file = archive_entry_filetype(entry) == AE_IFREG;
    archive_entry_set_pathname(entry, (dest + archive_entry_pathname(entry)).c_str());
    // Files readable by all, whatever the archive says.
    archive_entry_set_perm(entry, is_file ? 0644 | (archive_entry_perm(entry) & 0111) : 0755);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      throw UnzipError(std::string("cannot write ") + archive_entry_pathname(entry) + ": " +
                       archive_error_string(out.get()));
    const void* buf;
    size_t size;
    la_int64_t offset;
    int r;
    while ((r = archive_read_data_block(a.get(), &buf, &size, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
        throw UnzipError(archive_error_string(out.get()));
    if (r != ARCHIVE_EOF) throw UnzipError(std::string("damaged archive: ") + archive_error_string(a.get()));
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) throw UnzipError(archive_error_string(out.get()));
    if (is_file) ++files;
  }
  if (rc != ARCHIVE_EOF) throw UnzipError(std::string("damaged archive: ") + archive_error_string(a.get()));
  return files;
}
