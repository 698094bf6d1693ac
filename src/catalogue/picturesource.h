#pragma once
// Page pictures fetched through the site client's FetchPicture, with the picture
// cache in front: a page read before costs no request at all. A picture fetched
// from the site comes back with a way to keep it, for the caller to run once
// whoever waits for the page has it, so the page never waits for the disk. Safe
// to use from several threads at once; each fetch takes one of its site
// clients, whose cookies persist between downloads.
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "catalogue/picturecache.h"

class TCTImagesList;
class TSiteClient;

// A page's picture as the source delivers it.
struct TSourcedPicture {
  std::string Bytes;
  // Stores a picture fetched from the site (these bytes) and its page's picture
  // address in the cache; empty when there is nothing to keep: read from the
  // cache, no cache, answered 202 or 304, or not a picture.
  std::function<void(const std::string& bytes)> Keep;
};

class TCachedPictureSource {
 public:
  // `cache` may be none: every fetch then goes to the site.
  explicit TCachedPictureSource(std::shared_ptr<TPictureCache> cache);
  ~TCachedPictureSource();

  int PageRetryCount = 3;  // attempts of each picture page

  // The picture of the picture page at `page_url`; raises the site client's
  // errors, "已取消" when `stop` was requested before a request starts, and
  // EAbort when it is requested during one (the request ends at once).
  TSourcedPicture Fetch(const std::string& page_url, std::stop_token stop = {});

  const std::shared_ptr<TPictureCache>& Cache() const { return cache_; }

 private:
  std::unique_ptr<TSiteClient> TakeClient();
  void GiveBack(std::unique_ptr<TSiteClient> client);

  std::shared_ptr<TPictureCache> cache_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TSiteClient>> idle_;  // clients not in use
};

// A chapter's page list as the cache keeps it, and back.
std::vector<TCachedPage> CachedPagesOf(TCTImagesList& images);
void FillImagesList(TCTImagesList& images, const std::vector<TCachedPage>& pages);
