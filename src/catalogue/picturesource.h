#pragma once
// Page pictures fetched as the worker fetches them (the picture page's HTML, its
// picture element, then the picture), with the picture cache in front: a page
// read before costs no request at all, and what is fetched is kept. Safe to use
// from several threads at once; each fetch takes one of its HTTP clients, whose
// cookies persist between downloads.
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "catalogue/picturecache.h"

class TCTImagesList;
class TMyHttp;
class TAbortSignal;

class TCachedPictureSource {
 public:
  // `cache` may be none: every fetch then goes to the site.
  explicit TCachedPictureSource(std::shared_ptr<TPictureCache> cache);
  ~TCachedPictureSource();

  int PageRetryCount = 3;  // attempts of each picture page

  // The picture bytes of the picture page at `page_url`; raises the HTTP client's
  // errors, "已取消" when `stop` was requested before a request starts, and EAbort
  // when it is requested during one (the request ends at once).
  std::string Fetch(const std::string& page_url, std::stop_token stop = {});
  // The picture address that the page at `page_url` names (cached once known);
  // `abort`, when given, ends its request at once.
  std::string PictureUrl(const std::string& page_url, std::shared_ptr<TAbortSignal> abort = nullptr);

  const std::shared_ptr<TPictureCache>& Cache() const { return cache_; }

 private:
  std::unique_ptr<TMyHttp> TakeClient();
  void GiveBack(std::unique_ptr<TMyHttp> client);

  std::shared_ptr<TPictureCache> cache_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TMyHttp>> idle_;  // clients not in use
};

// A chapter's page list as the cache keeps it, and back.
std::vector<TCachedPage> CachedPagesOf(TCTImagesList& images);
void FillImagesList(TCTImagesList& images, const std::vector<TCachedPage>& pages);
