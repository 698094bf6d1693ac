/*
 * Keeps a chapter's pages on disk until the chapter is whole, in one of two forms. TPartArchive
 * appends stored zip local entries to a part file, with the page list first; on reopening, Read
 * takes back entries one by one and cuts the file at the first bad one. Finish then hands the
 * pages to WriteCbz in index order. TPartFolder writes each page as its own file beside
 * ".pagelist", and Finish adds ComicInfo.xml and renames the folder. In both, SetPageList must
 * come before any Put, since Put refuses pages while the list is empty, and a mutex guards the
 * list, the page map and the byte count.
 */
#include "downloads/partarchive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/exception.h"
#include "downloads/cbzwrite.h"
#include "downloads/picturekind.h"
#include "platform/fileio.h"

namespace downloads {
namespace {

constexpr char kPageListName[] = ".pagelist";
constexpr char kPageListHead[] = "QVX-PAGES 1";
// The zip local file header signature, written first in each entry and required of each entry read
// back.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
// The fixed part of a local header; the entry's name starts right after it.
constexpr size_t kLocalHeaderBytes = 30;
// General purpose bit 11, which marks the entry's name as UTF-8.
constexpr uint16_t kUtf8NamesFlag = 0x0800;

// Marked [[noreturn]] so callers can use it as the last step of a failing branch; the message
// carries the path and the text for `error`.
[[noreturn]] void Fail(int error, const std::string& path, const std::string& what) {
  throw platform::FileError(error, path, what + "“" + platform::PathForMessage(path) + "”：" +
                                             platform::FileErrorText(error));
}

// Little-endian, as zip requires: 0x0800 becomes the bytes 00 08.
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
// The reverse of Put16/Put32: the low byte comes first.
uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

// crc32(0, nullptr, 0) gives zlib's starting value, so this is the plain CRC-32 that zip headers
// store.
uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                     static_cast<uInt>(bytes.size())));
}

// Reads exactly `size` bytes at `offset`; false at the end of the file.
bool ReadAt(int fd, uint64_t offset, char* data, size_t size) {
  // Short reads continue from where they stopped, and EINTR is retried; a read of 0 bytes (the end
  // of the file) or an error gives false.
  while (size > 0) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

void WriteAt(int fd, uint64_t offset, const std::string& bytes, const std::string& path) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A pwrite that writes nothing is reported as ENOSPC.
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC, path, "无法写入");
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

// LOCK_NB makes a second opener fail at once instead of waiting. The lock lasts as long as the
// descriptor is open, and closing it releases the lock.
int OpenLocked(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) Fail(errno, path, "无法打开");
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    // Only EWOULDBLOCK means another holder; the descriptor is closed first so it does not stay
    // open.
    if (error == EWOULDBLOCK) throw Exception("这一章正在另一处下载");
    Fail(error, path, "无法锁定");
  }
  return fd;
}

// Flushes the parent folder so a rename made in it survives a crash; a folder that cannot be
// opened is skipped.
void SyncFolderOf(const std::string& path) {
  const int dir = open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace

// For address "u" and pages {"a", "b"} this gives "QVX-PAGES 1\nu\na\nb\n".
std::string PageListText(const std::string& chapter_url, const std::vector<std::string>& pages) {
  std::string text = std::string(kPageListHead) + "\n" + chapter_url + "\n";
  for (const auto& p : pages) text += p + "\n";
  return text;
}

bool ParsePageList(const std::string& text, std::string& chapter_url, std::vector<std::string>& pages) {
  pages.clear();
  const size_t head = text.find('\n');
  // The first line must be exactly the head, with nothing after it.
  if (head == std::string::npos || text.compare(0, head, kPageListHead) != 0) return false;
  const size_t url = text.find('\n', head + 1);
  if (url == std::string::npos) return false;
  chapter_url = text.substr(head + 1, url - head - 1);
  for (size_t start = url + 1; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // a list is whole or none
    pages.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // A list without pages counts as none.
  return !pages.empty();
}

// The width grows by one for each power of ten up to `count`, up to 9 digits. For count 250 and
// index 11 this gives "0012.png"; for count 10000 and index 0 it gives "00001.jpg".
std::string PageEntryName(int index, int count, const std::string& extension) {
  int width = 4;
  for (int n = 10000; n <= count && width < 9; n *= 10) ++width;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", width, index + 1);
  return std::string(digits) + "." + extension;
}

bool ParsePageEntryName(const std::string& name, int& index, std::string& extension) {
  const size_t dot = name.find('.');
  // The number is at most nine digits, so it fits an int; the extension is everything after the
  // first dot.
  if (dot == std::string::npos || dot == 0 || dot > 9) return false;
  long value = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
  }
  extension = name.substr(dot + 1);
  static const char* const kKinds[] = {"jpg", "png", "gif", "webp", "bmp"};
  bool known = false;
  for (const char* k : kKinds) known = known || extension == k;
  // Only the five kinds PictureExtension names are taken, and "0000" is refused because page
  // numbers start at 1.
  if (!known || value < 1) return false;
  index = static_cast<int>(value - 1);
  return true;
}

std::string PartPath(const std::string& target, TDownloadFormat format) {
  (void)format;  // "<name>.cbz.part", or the folder "<name>.part"
  // Both formats take the same suffix.
  return target + ".part";
}

// Reads the list without taking the part's lock, so it works while a download holds the part. For
// a CBZ only the first entry is read; it must be ".pagelist", and its CRC is not checked here. Any
// failure gives "".
std::string PartChapterUrl(const std::string& part_path, TDownloadFormat format) {
  std::string text, url;
  std::vector<std::string> pages;
  if (format == TDownloadFormat::Folder) {
    if (platform::ReadFileBounded(part_path + "/" + kPageListName, kMaxPartEntryBytes, text) != platform::ReadResult::Read)
      return "";
  } else {
    const int fd = open(part_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    unsigned char head[kLocalHeaderBytes];
    const bool read = ReadAt(fd, 0, reinterpret_cast<char*>(head), sizeof head);
    // The uncompressed size is at offset 22 and the name length at offset 26; the name is read
    // right after the header, as Append writes no extra field.
    const uint32_t size = read ? Get32(head + 22) : 0, name_size = read ? Get16(head + 26) : 0;
    std::string name(name_size, '\0');
    text.resize(size);
    const bool whole = read && Get32(head) == kLocalHeaderSignature && size <= kMaxPartEntryBytes &&
                       ReadAt(fd, kLocalHeaderBytes, name.data(), name_size) && name == kPageListName &&
                       ReadAt(fd, kLocalHeaderBytes + name_size, text.data(), size);
    close(fd);
    if (!whole) return "";
  }
  return ParsePageList(text, url, pages) ? url : "";
}

std::unique_ptr<TPageStore> OpenPageStore(const std::string& target, TDownloadFormat format) {
  if (format == TDownloadFormat::Cbz) return std::make_unique<TPartArchive>(target);
  return std::make_unique<TPartFolder>(target);
}

// ---- the part of a CBZ ----

TPartArchive::TPartArchive(std::string target) : target_(std::move(target)), part_(target_ + ".part") {
  // O_CREAT gives an empty part when there is none. The lock is taken before Read, so only one
  // opener ever cuts the file.
  fd_ = OpenLocked(part_, O_RDWR | O_CREAT);
  try {
    Read();
  } catch (...) {
    close(fd_);
    throw;
  }
}

TPartArchive::~TPartArchive() {
  // Closing also releases the flock.
  if (fd_ >= 0) close(fd_);
}

// Takes back every whole entry from the start; the first one that is cut, damaged
// or out of place ends the part there.
void TPartArchive::Read() {
  uint64_t offset = 0;
  bool listed = false;
  for (;;) {
    unsigned char head[kLocalHeaderBytes];
    if (!ReadAt(fd_, offset, reinterpret_cast<char*>(head), sizeof head)) break;
    // The header fields are the method at offset 8, the CRC at 14, the compressed size at 18, the
    // size at 22, the name length at 26 and the extra length at 28.
    const uint32_t method = Get16(head + 8), crc = Get32(head + 14), packed = Get32(head + 18),
                   size = Get32(head + 22), name_size = Get16(head + 26), extra_size = Get16(head + 28);
    // Only entries shaped as Append writes them are taken: stored, with equal sizes, no extra
    // field and a name of 1 to 64 bytes.
    if (Get32(head) != kLocalHeaderSignature || method != 0 || packed != size || size > kMaxPartEntryBytes ||
        name_size == 0 || name_size > 64 || extra_size != 0)
      break;
    std::string name(name_size, '\0'), data(size, '\0');
    const uint64_t data_offset = offset + kLocalHeaderBytes + name_size;
    if (!ReadAt(fd_, offset + kLocalHeaderBytes, name.data(), name_size) ||
        !ReadAt(fd_, data_offset, data.data(), size) || Crc(data) != crc)
      break;
    int index = 0;
    std::string extension;
    if (!listed) {
      // The page list comes first, or the part is no part of ours.
      if (name != kPageListName || !ParsePageList(data, chapter_url_, list_)) break;
      listed = true;
    } else if (!ParsePageEntryName(name, index, extension) || index >= static_cast<int>(list_.size()) ||
               PictureExtension(data) != extension) {
      break;
    } else if (pages_.emplace(index, Entry{extension, data_offset, size}).second) {
      bytes_ += size;
    }
    offset = data_offset + size;
  }
  // With no valid page list, nothing is kept and the file is cut to zero, so SetPageList starts
  // the part afresh.
  if (!listed) {
    list_.clear();
    pages_.clear();
    bytes_ = 0;
    offset = 0;
  }
  end_ = offset;
  // Cutting off the damaged tail lets the next Append write right after the last good entry.
  if (ftruncate(fd_, static_cast<off_t>(end_)) != 0) Fail(errno, part_, "无法写入");
}

std::vector<std::string> TPartArchive::PageList() const {
  std::lock_guard lock(mutex_);
  return list_;
}

std::string TPartArchive::ChapterUrl() const {
  std::lock_guard lock(mutex_);
  return chapter_url_;
}

void TPartArchive::SetPageList(const std::string& chapter_url, const std::vector<std::string>& pages) {
  std::lock_guard lock(mutex_);
  // A list once kept is never replaced. The truncation removes any bytes before the new list
  // entry.
  if (!list_.empty()) throw Exception("页面列表已保存");
  if (ftruncate(fd_, 0) != 0) Fail(errno, part_, "无法写入");
  end_ = 0;
  Append(kPageListName, PageListText(chapter_url, pages));
  chapter_url_ = chapter_url;
  list_ = pages;
}

bool TPartArchive::Has(int index) const {
  std::lock_guard lock(mutex_);
  return pages_.count(index) > 0;
}

int TPartArchive::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(pages_.size());
}

uint64_t TPartArchive::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// One stored entry, its sizes and CRC in its header (the bytes are whole), written
// at the end; a write that fails leaves the part as it was.
void TPartArchive::Append(const std::string& name, const std::string& bytes) {
  // This is the same limit Read applies, so every entry written can be taken back.
  if (bytes.size() > kMaxPartEntryBytes) throw Exception("图片过大");
  std::string record;
  record.reserve(kLocalHeaderBytes + name.size() + bytes.size());
  Put32(record, kLocalHeaderSignature);
  Put16(record, 10);  // version needed: stored
  Put16(record, kUtf8NamesFlag);
  Put16(record, 0);       // stored
  Put16(record, 0);       // time
  Put16(record, 0x21);    // date: 1980-01-01
  Put32(record, Crc(bytes));
  // The compressed and uncompressed sizes are equal, as the entry is stored; Read requires this.
  Put32(record, static_cast<uint32_t>(bytes.size()));
  Put32(record, static_cast<uint32_t>(bytes.size()));
  Put16(record, static_cast<uint16_t>(name.size()));
  // No extra field, which Read also requires.
  Put16(record, 0);
  record += name;
  record += bytes;
  try {
    WriteAt(fd_, end_, record, part_);
  } catch (...) {
    // Drops whatever part of the record was written, so end_ stays the true end.
    if (ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
      // Left as it is: reopening reads up to the cut entry and drops it.
    }
    throw;
  }
  // end_ moves only after the whole record is written.
  end_ += record.size();
}

void TPartArchive::Put(int index, const std::string& extension, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  if (list_.empty() || index < 0 || index >= static_cast<int>(list_.size())) throw Exception("页面不存在");
  // A page already kept is not written again, so a repeated Put costs nothing.
  if (pages_.count(index)) return;
  const std::string name = PageEntryName(index, static_cast<int>(list_.size()), extension);
  // Taken before Append, which moves end_. With end_ at 1000 and the name "0001.jpg" (8 bytes),
  // the data starts at 1038.
  const uint64_t data_offset = end_ + kLocalHeaderBytes + name.size();
  // The lock is held across the write, so appends from several threads never overlap.
  Append(name, bytes);
  pages_.emplace(index, Entry{extension, data_offset, static_cast<uint32_t>(bytes.size())});
  bytes_ += bytes.size();
}

void TPartArchive::Finish(const std::string& comic_info) {
  std::lock_guard lock(mutex_);
  const int count = static_cast<int>(list_.size());
  if (count == 0 || static_cast<int>(pages_.size()) != count) throw Exception("章节还没有下载完");
  std::vector<TCbzPage> order;
  // pages_ is ordered by index, so the CBZ lists pages in page order.
  for (const auto& [index, entry] : pages_) order.push_back({PageEntryName(index, count, entry.extension), index});
  // WriteCbz pulls each page through this callback, which reads it back from the part at its
  // offset; a short read raises EIO.
  WriteCbz(target_, order, comic_info, [this](int index) {
    const Entry& e = pages_.at(index);
    std::string data(e.size, '\0');
    if (!ReadAt(fd_, e.data_offset, data.data(), e.size)) Fail(EIO, part_, "无法读取");
    return data;
  });
  // Reached only when WriteCbz returns, so a failed finish keeps the part for another try. Closing
  // after the unlink releases the lock.
  unlink(part_.c_str());
  close(fd_);
  fd_ = -1;
}

void TPartArchive::Discard() {
  std::lock_guard lock(mutex_);
  unlink(part_.c_str());
  if (fd_ >= 0) close(fd_);
  // Set to -1 so the destructor does not close it again.
  fd_ = -1;
}

// ---- the part of a folder ----

TPartFolder::TPartFolder(std::string target) : target_(std::move(target)), part_(target_ + ".part") {
  std::error_code ec;
  std::filesystem::create_directories(part_, ec);
  if (ec) Fail(ec.value(), part_, "无法创建文件夹");
  // The lock is taken on the folder itself, so a second download of the chapter is refused here.
  fd_ = OpenLocked(part_, O_RDONLY | O_DIRECTORY);
  std::string text;
  // With no readable list, list_ stays empty, and no page file below passes the index check.
  if (platform::ReadFileBounded(part_ + "/" + kPageListName, kMaxPartEntryBytes, text) == platform::ReadResult::Read)
    ParsePageList(text, chapter_url_, list_);
  // A folder that cannot be listed is iterated as empty, since the error goes to ec.
  for (const auto& item : std::filesystem::directory_iterator(part_, ec)) {
    const std::string name = item.path().filename().string();
    int index = 0;
    std::string extension;
    std::error_code size_ec;
    const auto size = item.file_size(size_ec);
    if (name.find(platform::kTemporaryMark) != std::string::npos) {
      std::filesystem::remove(item.path(), size_ec);  // a write a kill cut short
    } else if (ParsePageEntryName(name, index, extension) && index < static_cast<int>(list_.size()) && !size_ec &&
               size > 0 && pages_.emplace(index, name).second) {
      bytes_ += size;
    }
  }
}

TPartFolder::~TPartFolder() {
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> TPartFolder::PageList() const {
  std::lock_guard lock(mutex_);
  return list_;
}

std::string TPartFolder::ChapterUrl() const {
  std::lock_guard lock(mutex_);
  return chapter_url_;
}

void TPartFolder::SetPageList(const std::string& chapter_url, const std::vector<std::string>& pages) {
  std::lock_guard lock(mutex_);
  // Written whole or not at all; unlike the archive's version, this one replaces a list kept
  // before.
  platform::WriteFileAtomically(part_ + "/" + kPageListName, PageListText(chapter_url, pages));
  chapter_url_ = chapter_url;
  list_ = pages;
}

bool TPartFolder::Has(int index) const {
  std::lock_guard lock(mutex_);
  return pages_.count(index) > 0;
}

int TPartFolder::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(pages_.size());
}

uint64_t TPartFolder::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void TPartFolder::Put(int index, const std::string& extension, const std::string& bytes) {
  std::string name;
  {
    std::lock_guard lock(mutex_);
    if (list_.empty() || index < 0 || index >= static_cast<int>(list_.size())) throw Exception("页面不存在");
    // The lock is released for the write, so several pages can be written at once; the emplace
    // below counts a page only once, even if two threads wrote it.
    if (pages_.count(index)) return;
    name = PageEntryName(index, static_cast<int>(list_.size()), extension);
  }
  // Each page whole under its name or absent; flushed once, when the chapter is whole.
  platform::WriteFileAtomically(part_ + "/" + name, bytes, 0644, platform::Durability::Replaceable);
  std::lock_guard lock(mutex_);
  if (pages_.emplace(index, name).second) bytes_ += bytes.size();
}

void TPartFolder::Finish(const std::string& comic_info) {
  std::lock_guard lock(mutex_);
  if (list_.empty() || pages_.size() != list_.size()) throw Exception("章节还没有下载完");
  platform::WriteFileAtomically(part_ + "/ComicInfo.xml", comic_info, 0644, platform::Durability::Replaceable);
  // Removes ".pagelist", so the finished folder holds only the pages and ComicInfo.xml.
  std::filesystem::remove(part_ + "/" + kPageListName);
  syncfs(fd_);  // every page on the disk before the folder takes its name
  if (rename(part_.c_str(), target_.c_str()) != 0) Fail(errno, target_, "无法改名为");
  // Makes the new name durable; closing afterwards releases the lock.
  SyncFolderOf(target_);
  close(fd_);
  fd_ = -1;
}

void TPartFolder::Discard() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // Errors are ignored, so a part that is already gone does not fail the cancel.
  std::filesystem::remove_all(part_, ec);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace downloads
