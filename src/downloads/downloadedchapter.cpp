/*
 * Reads a downloaded chapter, either a CBZ opened through libarchive or a plain folder, into a
 * sorted list of page names plus its ComicInfo description. The constructor lists the pages once.
 * Picture then fetches one page's bytes on demand, reopening and scanning the archive each time,
 * so nothing is extracted to disk. Open, EachEntry and ReadEntry form the shared archive walk, and
 * every read they do is capped in size. ReadComicInfoOf reuses that walk to fetch only the
 * description, turning any error into false.
 */
#include "downloads/downloadedchapter.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "catalogue/siteclient.h"
#include "common/exception.h"
#include "platform/fileio.h"

namespace downloads {
namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;

constexpr char kComicInfo[] = "ComicInfo.xml";
constexpr uint64_t kMaxComicInfoBytes = 1u << 20;

bool IsPictureName(const std::string& name) {
  // Only top-level, non-hidden names count: "0001.JPG" passes because the extension is lowercased
  // to "jpg", while "sub/0001.jpg" and ".thumb.png" are rejected, so entries in subfolders never
  // become pages.
  if (name.find('/') != std::string::npos || name.empty() || name[0] == '.') return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "gif" || ext == "webp" || ext == "bmp";
}

ReadArchive Open(const std::string& path) {
  ReadArchive a(archive_read_new(), &archive_read_free);
  if (!a) throw Exception("out of memory");
  // The seekable zip reader reads the archive in 64 KiB blocks. A failed open raises an Exception
  // carrying libarchive's message, or a fixed text when it gives none.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    throw Exception("无法打开“" + platform::PathForMessage(path) + "”：" +
                    (archive_error_string(a.get()) ? archive_error_string(a.get()) : "未知错误"));
  return a;
}

// The bytes of the entry being read, at most `limit`.
std::string ReadEntry(archive* a, archive_entry* e, uint64_t limit, const std::string& path) {
  // The declared size is checked first, so an oversized entry is refused before any byte is read.
  // The loop checks again because the size may be missing or may differ from the data actually
  // stored.
  if (archive_entry_size_is_set(e) && static_cast<uint64_t>(archive_entry_size(e)) > limit)
    throw Exception("图片过大:" + platform::PathForMessage(path));
  std::string bytes;
  char buf[64 * 1024];
  for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) != 0;) {
    if (n < 0) throw Exception("无法读取“" + platform::PathForMessage(path) + "”");
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > limit) throw Exception("图片过大:" + platform::PathForMessage(path));
  }
  return bytes;
}

// Walks the entries of the archive, calling `visit` for each regular file until
// it answers false.
void EachEntry(const std::string& path, const std::function<bool(archive*, archive_entry*, const std::string&)>& visit) {
  ReadArchive a = Open(path);
  archive_entry* e = nullptr;
  for (int r; (r = archive_read_next_header(a.get(), &e)) != ARCHIVE_EOF;) {
    // Values below ARCHIVE_WARN (failed or fatal) abort the walk; warnings are tolerated and the
    // entry is still visited. Directories, links and nameless entries are skipped.
    if (r < ARCHIVE_WARN) throw Exception("无法读取“" + platform::PathForMessage(path) + "”");
    const char* name = archive_entry_pathname(e);
    if (!name || archive_entry_filetype(e) != AE_IFREG) continue;
    if (!visit(a.get(), e, name)) return;
  }
}

}  // namespace

TDownloadedChapter::TDownloadedChapter(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  folder_ = std::filesystem::is_directory(path_, ec);
  if (folder_) {
    // Listing errors and a failed description read are absorbed through `ec` and the read result,
    // so a folder without ComicInfo.xml just leaves info_ empty.
    for (const auto& item : std::filesystem::directory_iterator(path_, ec))
      if (item.is_regular_file(ec) && IsPictureName(item.path().filename().string()))
        pages_.push_back(item.path().filename().string());
    std::string xml;
    if (platform::ReadFileBounded(path_ + "/" + kComicInfo, kMaxComicInfoBytes, xml) == platform::ReadResult::Read)
      ParseComicInfo(xml, info_);
  } else {
    // One pass over the whole archive reads the description when it is met and collects picture
    // names; answering true keeps the walk going to the end.
    EachEntry(path_, [this](archive* a, archive_entry* e, const std::string& name) {
      if (name == kComicInfo) ParseComicInfo(ReadEntry(a, e, kMaxComicInfoBytes, path_), info_);
      else if (IsPictureName(name)) pages_.push_back(name);
      return true;
    });
  }
  std::sort(pages_.begin(), pages_.end());
  // Sorting gives the page order ("0001.jpg" before "0002.jpg"), and a name stored twice in a zip
  // becomes one page. Raising on an empty list means every constructed chapter has at least one
  // page.
  pages_.erase(std::unique(pages_.begin(), pages_.end()), pages_.end());
  if (pages_.empty()) throw Exception("下载的文件中没有图片:" + platform::PathForMessage(path_));
}

std::string TDownloadedChapter::Picture(int index) const {
  const std::string& name = pages_.at(static_cast<size_t>(index));
  if (folder_) {
    std::string bytes;
    if (platform::ReadFileBounded(path_ + "/" + name, kMaxPictureBytes, bytes) != platform::ReadResult::Read)
      throw Exception("无法读取“" + platform::PathForMessage(path_ + "/" + name) + "”");
    return bytes;
  }
  // The walk stops at the first entry with the page's name; a name no longer present in the
  // archive raises an Exception.
  std::lock_guard lock(mutex_);  // one archive read at a time: they are cheap, and the disk is one
  std::string bytes;
  bool found = false;
  EachEntry(path_, [&](archive* a, archive_entry* e, const std::string& entry) {
    if (entry != name) return true;
    bytes = ReadEntry(a, e, kMaxPictureBytes, path_);
    found = true;
    return false;
  });
  if (!found) throw Exception("无法读取“" + platform::PathForMessage(path_) + "”");
  return bytes;
}

bool ReadComicInfoOf(const std::string& path, TComicInfo& info) {
  try {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      std::string xml;
      return platform::ReadFileBounded(path + "/" + kComicInfo, kMaxComicInfoBytes, xml) == platform::ReadResult::Read &&
             ParseComicInfo(xml, info);
    }
    bool found = false;
    EachEntry(path, [&](archive* a, archive_entry* e, const std::string& name) {
      if (name != kComicInfo) return true;
      found = ParseComicInfo(ReadEntry(a, e, kMaxComicInfoBytes, path), info);
      return false;
    });
    return found;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace downloads
