#pragma once
// The downloaded chapters as the reader opens them: a chapter whose address has
// a finished download is read from its file, page list and pictures, and the
// site is not asked. Its pages get addresses of their own
// ("qvx-download:<file>#<page>"), which nothing sends to the site.
#include <map>
#include <memory>
#include <mutex>

#include "downloads/downloadedchapter.h"
#include "downloads/downloadplaces.h"
#include "reading/offline.h"

namespace downloads {

class TOfflineChapters : public IOfflineChapters {
 public:
  explicit TOfflineChapters(std::shared_ptr<TDownloadIndex> index) : index_(std::move(index)) {}
  std::vector<std::string> PageAddresses(const std::string& chapter_url) override;
  bool Holds(const std::string& page_url) const override;
  std::string Picture(const std::string& page_url) override;
  std::vector<std::pair<std::string, std::string>> ChaptersBeside(const std::string& chapter_url) override;

 private:
  std::shared_ptr<TDownloadedChapter> Open(const std::string& path);

  const std::shared_ptr<TDownloadIndex> index_;
  std::mutex mutex_;  // innermost
  std::map<std::string, std::shared_ptr<TDownloadedChapter>> open_;  // by path: the chapters read lately
};

}  // namespace downloads
