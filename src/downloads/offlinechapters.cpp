#include "downloads/offlinechapters.h"

#include "common/exception.h"
#include "common/helpers.h"
#include "common/log.h"

namespace downloads {
namespace {

constexpr char kScheme[] = "qvx-download:";
// Chapters kept open: the one read, the one before and the next.
constexpr size_t kOpenChapters = 4;

}  // namespace

std::shared_ptr<TDownloadedChapter> TOfflineChapters::Open(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    auto it = open_.find(path);
    if (it != open_.end()) return it->second;
  }
  auto chapter = std::make_shared<TDownloadedChapter>(path);  // read outside the lock
  std::lock_guard lock(mutex_);
  if (open_.size() >= kOpenChapters) open_.clear();
  open_[path] = chapter;
  return chapter;
}

std::vector<std::string> TOfflineChapters::PageAddresses(const std::string& chapter_url) {
  const std::string path = index_->Find(chapter_url);
  if (path.empty()) return {};
  std::shared_ptr<TDownloadedChapter> chapter;
  try {
    {
      std::lock_guard lock(mutex_);
      open_.erase(path);  // read afresh: the file may have been made again
    }
    chapter = Open(path);
  } catch (const std::exception& e) {
    WriteLog(std::string("下载的章节无法读取:") + e.what());
    return {};  // the site then, as for any chapter
  }
  std::vector<std::string> pages;
  for (int i = 0; i < chapter->PageCount(); ++i) pages.push_back(kScheme + path + "#" + std::to_string(i));
  return pages;
}

std::vector<std::pair<std::string, std::string>> TOfflineChapters::ChaptersBeside(const std::string& chapter_url) {
  return index_->ChaptersBeside(chapter_url);
}

bool TOfflineChapters::Holds(const std::string& page_url) const { return page_url.starts_with(kScheme); }

std::string TOfflineChapters::Picture(const std::string& page_url) {
  const size_t hash = page_url.rfind('#');
  int index = -1;
  if (!Holds(page_url) || hash == std::string::npos || !TryStrToInt(page_url.substr(hash + 1), index) || index < 0)
    throw Exception("图片地址为空:" + page_url);
  const std::string path = page_url.substr(sizeof kScheme - 1, hash - (sizeof kScheme - 1));
  // Only files of the download folder are read, whatever address comes.
  if (!path.starts_with(index_->Folder()) || path.find("/../") != std::string::npos)
    throw Exception("图片地址为空:" + page_url);
  std::shared_ptr<TDownloadedChapter> chapter = Open(path);
  if (index >= chapter->PageCount()) throw Exception("页面不存在");
  return chapter->Picture(index);
}

}  // namespace downloads
