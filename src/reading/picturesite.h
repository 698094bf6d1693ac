#pragma once
// Where a page's picture comes from: the site (through the catalogue's site
// client) or, for a chapter kept on disk, a file. The reading engine asks only
// this, so it knows nothing of the site's pages.
#include <memory>
#include <string>

#include "http/abortsignal.h"

// A page's picture as it was fetched.
struct TSitePicture {
  std::string Url;    // the picture's address, as its page names it
  std::string Bytes;  // the response body, whatever it holds
  // False when the site answered 202 or 304 ("%s下载错误!" is logged): the bytes
  // are shown as they came but never kept.
  bool Whole = true;
};

// One fetcher, used by one thread at a time; the cached source keeps a pool.
class IPictureSite {
 public:
  virtual ~IPictureSite() = default;
  // The picture of the picture page at `page_url`: its page read in up to
  // `page_attempts` attempts, then the picture. Raises on failure, EAbort once
  // `abort` is raised.
  virtual TSitePicture FetchPicture(const std::string& page_url, std::shared_ptr<TAbortSignal> abort,
                                    int page_attempts) = 0;
  // The picture at a known picture address, in up to `attempts` GETs.
  virtual TSitePicture DownloadImage(const std::string& url, std::shared_ptr<TAbortSignal> abort,
                                     int attempts) = 0;
};
