/*
 * Adapts a site client of its own to the reading engine's picture-source interface, and converts a
 * chapter's page list and a book's chapter list to and from the cache's name-and-address pairs.
 * Both fetches go through the one client, so its cookies carry over from picture to picture.
 */
#include "catalogue/sitepictures.h"

TSitePicture TSitePictures::FetchPicture(const std::string& page_url, std::shared_ptr<TAbortSignal> abort,
                                         int page_attempts) {
  client_.PageRetryCount = page_attempts;
  return client_.FetchPicture(page_url, std::move(abort));
}

TSitePicture TSitePictures::DownloadImage(const std::string& url, std::shared_ptr<TAbortSignal> abort, int attempts) {
  TSitePicture picture;
  picture.Url = url;
  picture.Bytes = client_.DownloadImage(url, std::move(abort), attempts);
  // Read right after the download, because WholeAnswer looks at the client's last status. A 202 or
  // 304 marks the picture as not whole.
  picture.Whole = client_.WholeAnswer();
  return picture;
}

std::unique_ptr<IPictureSite> MakeSitePictures() { return std::make_unique<TSitePictures>(); }

std::vector<TCachedPage> CachedPagesOf(TCTImagesList& images) {
  std::vector<TCachedPage> pages;
  // Null items are skipped, so the result can be shorter than Count().
  for (int i = 0; i < images.Count(); ++i)
    if (auto item = images.Items(i)) pages.push_back({item->ImageName(), item->ImageUrl()});
  return pages;
}

void FillImagesList(TCTImagesList& images, const std::vector<TCachedPage>& pages) {
  for (const TCachedPage& p : pages) images.Add(p.Name, p.PageUrl);
}

std::vector<TCachedPage> CachedChaptersOf(TCTChaptersList& chapters) {
  std::vector<TCachedPage> out;
  for (int i = 0; i < chapters.Count(); ++i)
    if (auto item = chapters.Items(i)) out.push_back({item->ChaptersName(), item->ChaptersUrl()});
  return out;
}
