#pragma once
// The site as the reading engine's picture source sees it: a site client of its
// own (its cookies persist between the pictures it fetches), and the lists the
// picture cache keeps a chapter's pages and a book's chapters as.
#include <memory>
#include <vector>

#include "catalogue/records.h"
#include "catalogue/siteclient.h"
#include "reading/picturecache.h"
#include "reading/picturesite.h"

class TSitePictures : public IPictureSite {
 public:
  TSitePicture FetchPicture(const std::string& page_url, std::shared_ptr<TAbortSignal> abort,
                            int page_attempts) override;
  TSitePicture DownloadImage(const std::string& url, std::shared_ptr<TAbortSignal> abort, int attempts) override;

 private:
  TSiteClient client_;
};

// A fetcher of the site's pictures, for a TCachedPictureSource's pool.
std::unique_ptr<IPictureSite> MakeSitePictures();

// A chapter's page list as the cache keeps it, and back.
std::vector<TCachedPage> CachedPagesOf(TCTImagesList& images);
void FillImagesList(TCTImagesList& images, const std::vector<TCachedPage>& pages);
// A book's chapters, likewise (name and address of each).
std::vector<TCachedPage> CachedChaptersOf(TCTChaptersList& chapters);
