#pragma once
// Chapters kept on disk (downloaded): their pages are read from the file, and
// the site is not asked. The downloads library answers for them; the reading
// engine knows them only through this.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reading/picturesource.h"

class IOfflineChapters {
 public:
  virtual ~IOfflineChapters() = default;
  // The page addresses of the chapter at `chapter_url` when it is kept on
  // disk, in page order; empty when it is not. Any thread.
  virtual std::vector<std::string> PageAddresses(const std::string& chapter_url) = 0;
  // Whether `page_url` is one of those addresses.
  virtual bool Holds(const std::string& page_url) const = 0;
  // The picture of such a page; raises when the file cannot be read. Any thread.
  virtual std::string Picture(const std::string& page_url) = 0;
  // The downloaded chapters of the book the chapter at `chapter_url` was
  // downloaded with (itself included), name and address: what the reader goes
  // on to when the book's chapters cannot be had. Empty when it is not kept.
  virtual std::vector<std::pair<std::string, std::string>> ChaptersBeside(const std::string& chapter_url) = 0;
};

// Fetchers that read the pages of `offline` from their files and ask `site`
// (made by `make_site`) for every other page.
TPictureSiteMaker WithOfflinePages(std::shared_ptr<IOfflineChapters> offline, TPictureSiteMaker make_site);
