#pragma once
// Page pictures fetched through an IPictureSite (the site client's FetchPicture), with the picture
// cache in front: a page read before costs no request at all. A picture fetched
// from the site comes back with a way to keep it, for the caller to run once
// whoever waits for the page has it, so the page never waits for the disk. Safe
// to use from several threads at once; each fetch takes one of its site
// clients, whose cookies persist between downloads.
//
// The picture address kept for a page is only a hint: when its picture is no
// longer kept, the address is asked first (one request instead of two); when it
// fails (gone, too large, stalled or malformed at once; a cut connection or an
// error status after three attempts) or answers no picture, the page is read
// again and its present picture address used and kept. A picture that the
// viewer cannot show does not stay: when the worker finds so (it decodes every
// page it shows), it is dropped with its address, also when its keeping is
// still under way.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "reading/picturecache.h"
#include "reading/picturesite.h"

// Makes a fetcher for the source's pool (the site's, in the program).
using TPictureSiteMaker = std::function<std::unique_ptr<IPictureSite>()>;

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
  // `cache` may be none: every fetch then goes to the site. `make_site` makes
  // each fetcher of the pool.
  TCachedPictureSource(std::shared_ptr<TPictureCache> cache, TPictureSiteMaker make_site);
  ~TCachedPictureSource();

  int PageRetryCount = 3;  // attempts of each picture page
  static constexpr int kHintAttempts = 3;  // GETs of a picture address known from before

  // The picture of the picture page at `page_url`; raises the site client's
  // errors, "已取消" when `stop` was requested before a request starts, and
  // EAbort when it is requested during one (the request ends at once).
  // With `past_cache` the cached picture is not read: the site is asked (its
  // known address first), and what comes back is kept in place of it.
  TSourcedPicture Fetch(const std::string& page_url, std::stop_token stop = {}, bool past_cache = false);

  // What was kept for the page at `page_url` was no picture: it is dropped with
  // its address, so that the page is read and fetched again.
  void Forget(const std::string& page_url);

  const std::shared_ptr<TPictureCache>& Cache() const { return cache_; }

 private:
  std::unique_ptr<IPictureSite> TakeClient();
  void GiveBack(std::unique_ptr<IPictureSite> client);


  std::shared_ptr<TPictureCache> cache_;
  const TPictureSiteMaker make_site_;
  // The pages found to be no picture: their keeping, under way or to come, is
  // dropped. Shared with the keeps, which may run after the source has gone.
  struct Refused {
    std::mutex mutex;
    std::set<std::string> pages;
    bool Holds(const std::string& page_url);
  };
  const std::shared_ptr<Refused> refused_ = std::make_shared<Refused>();
  std::mutex mutex_;
  std::vector<std::unique_ptr<IPictureSite>> idle_;  // clients not in use
};
