#pragma once
// A chapter read from what was downloaded: a CBZ (read with libarchive) or a
// folder of pictures. Its pages are the picture entries in name order; its
// "ComicInfo.xml" says which chapter it is. Nothing in it is trusted: names only
// choose and order entries (nothing is extracted), and each picture is bounded.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "downloads/comicinfo.h"

namespace downloads {

class TDownloadedChapter {
 public:
  // Reads the list of pages and the description; raises Exception when the file
  // cannot be read or holds no picture.
  explicit TDownloadedChapter(std::string path);

  const std::string& Path() const { return path_; }
  const TComicInfo& Info() const { return info_; }  // empty fields when it has none
  int PageCount() const { return static_cast<int>(pages_.size()); }
  const std::string& PageName(int index) const { return pages_.at(index); }  // "0001.jpg"
  // The bytes of page `index` (from 0). Any thread.
  std::string Picture(int index) const;

 private:
  std::string path_;
  bool folder_ = false;
  TComicInfo info_;
  std::vector<std::string> pages_;
  mutable std::mutex mutex_;
};

// Only the description of the download at `path` (a CBZ or a folder); false when
// it has none that reads.
bool ReadComicInfoOf(const std::string& path, TComicInfo& info);

}  // namespace downloads
