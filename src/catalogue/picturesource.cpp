#include "catalogue/picturesource.h"

#include <string_view>

#include "catalogue/records.h"
#include "catalogue/siteclient.h"
#include "common/exception.h"

namespace {

// Whether the bytes start like a picture the viewer decodes: a busy page or an
// error text answered with status 200 is shown as it came but never kept.
bool LooksLikePicture(const std::string& b) {
  auto starts = [&](std::string_view magic, size_t at = 0) {
    return b.size() >= at + magic.size() && b.compare(at, magic.size(), magic) == 0;
  };
  return starts("\xff\xd8\xff") || starts("\x89PNG\r\n\x1a\n") || starts("GIF87a") || starts("GIF89a") ||
         starts("BM") || (starts("RIFF") && starts("WEBP", 8));
}

}  // namespace

TCachedPictureSource::TCachedPictureSource(std::shared_ptr<TPictureCache> cache) : cache_(std::move(cache)) {}

TCachedPictureSource::~TCachedPictureSource() = default;

std::unique_ptr<TSiteClient> TCachedPictureSource::TakeClient() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return std::make_unique<TSiteClient>();
  auto client = std::move(idle_.back());
  idle_.pop_back();
  return client;
}

void TCachedPictureSource::GiveBack(std::unique_ptr<TSiteClient> client) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(client));
}

TSourcedPicture TCachedPictureSource::Fetch(const std::string& page_url, std::stop_token stop) {
  if (stop.stop_requested()) throw Exception("已取消");
  if (cache_)
    if (auto url = cache_->FindPictureUrl(page_url))
      if (auto bytes = cache_->FindPicture(*url)) return {std::move(*bytes), {}};
  // A stop requested while a request runs ends it at once, whatever the site does.
  auto abort = std::make_shared<TAbortSignal>();
  std::stop_callback raise_on_stop(stop, [&abort] { abort->Raise(); });
  std::unique_ptr<TSiteClient> site = TakeClient();
  site->PageRetryCount = PageRetryCount;
  TSitePicture picture;
  try {
    picture = site->FetchPicture(page_url, abort);
  } catch (...) {
    GiveBack(std::move(site));
    throw;
  }
  GiveBack(std::move(site));
  TSourcedPicture out{std::move(picture.Bytes), {}};
  if (cache_ && picture.Whole && LooksLikePicture(out.Bytes))
    out.Keep = [cache = cache_, page_url, url = std::move(picture.Url)](const std::string& bytes) {
      // The address last: one that is known always leads to its picture.
      if (cache->StorePicture(url, bytes)) cache->StorePictureUrl(page_url, url);
    };
  return out;
}

std::vector<TCachedPage> CachedPagesOf(TCTImagesList& images) {
  std::vector<TCachedPage> pages;
  for (int i = 0; i < images.Count(); ++i)
    if (auto item = images.Items(i)) pages.push_back({item->ImageName(), item->ImageUrl()});
  return pages;
}

void FillImagesList(TCTImagesList& images, const std::vector<TCachedPage>& pages) {
  for (const TCachedPage& p : pages) images.Add(p.Name, p.PageUrl);
}
