/*
 * Wraps a picture site so that pages held by IOfflineChapters are read from disk and every other
 * request goes to the wrapped site. WithOfflinePages returns a maker that builds a TOfflineOrSite
 * around each new site from make_site, all of them sharing the one offline object.
 */
#include "reading/offline.h"

namespace {

class TOfflineOrSite : public IPictureSite {
 public:
  TOfflineOrSite(std::shared_ptr<IOfflineChapters> offline, std::unique_ptr<IPictureSite> site)
      : offline_(std::move(offline)), site_(std::move(site)) {}
  TSitePicture FetchPicture(const std::string& page_url, std::shared_ptr<TAbortSignal> abort,
                            int page_attempts) override {
    // Not whole: a page read from its file is not copied into the picture cache.
    if (offline_->Holds(page_url)) return {page_url, offline_->Picture(page_url), false};
    return site_->FetchPicture(page_url, std::move(abort), page_attempts);
  }
  TSitePicture DownloadImage(const std::string& url, std::shared_ptr<TAbortSignal> abort, int attempts) override {
    // Image downloads always go to the site; only page addresses are checked against the offline
    // chapters.
    return site_->DownloadImage(url, std::move(abort), attempts);
  }

 private:
  const std::shared_ptr<IOfflineChapters> offline_;
  const std::unique_ptr<IPictureSite> site_;
};

}  // namespace

TPictureSiteMaker WithOfflinePages(std::shared_ptr<IOfflineChapters> offline, TPictureSiteMaker make_site) {
  // With no offline store, the original maker is returned as it is, with no wrapper.
  if (!offline) return make_site;
  return [offline, make_site]() -> std::unique_ptr<IPictureSite> {
    // make_site is called each time the returned maker is, so each wrapper owns a site of its own.
    return std::make_unique<TOfflineOrSite>(offline, make_site());
  };
}
