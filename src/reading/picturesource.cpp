#include "reading/picturesource.h"

#include <optional>
#include <string_view>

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

TCachedPictureSource::TCachedPictureSource(std::shared_ptr<TPictureCache> cache, TPictureSiteMaker make_site)
    : cache_(std::move(cache)), make_site_(std::move(make_site)) {}

TCachedPictureSource::~TCachedPictureSource() = default;

std::unique_ptr<IPictureSite> TCachedPictureSource::TakeClient() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto client = std::move(idle_.back());
      idle_.pop_back();
      return client;
    }
  }
  return make_site_();
}

void TCachedPictureSource::GiveBack(std::unique_ptr<IPictureSite> client) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(client));
}

TSourcedPicture TCachedPictureSource::Fetch(const std::string& page_url, std::stop_token stop, bool past_cache) {
  if (stop.stop_requested()) throw Exception("已取消");
  std::optional<std::string> hint;
  if (cache_) {
    hint = cache_->FindPictureUrl(page_url);
    if (hint && !past_cache)
      if (auto bytes = cache_->FindPicture(*hint)) return {std::move(*bytes), {}};
  }
  // A stop requested while a request runs ends it at once, whatever the site does.
  auto abort = std::make_shared<TAbortSignal>();
  std::stop_callback raise_on_stop(stop, [&abort] { abort->Raise(); });
  std::unique_ptr<IPictureSite> site = TakeClient();
  struct GiveBackOnExit {
    TCachedPictureSource& source;
    std::unique_ptr<IPictureSite>& site;
    ~GiveBackOnExit() { source.GiveBack(std::move(site)); }
  } give_back{*this, site};
  auto keep = [this, &page_url](std::string url) {
    return [cache = cache_, refused = refused_, page_url, url = std::move(url)](const std::string& bytes) {
      if (refused->Holds(page_url)) return;
      // The address last: one that is known always leads to its picture.
      if (cache->StorePicture(url, bytes)) cache->StorePictureUrl(page_url, url);
      // Found to be no picture while it was written: it goes again.
      if (refused->Holds(page_url)) {
        cache->ForgetPicture(url);
        cache->ForgetPictureUrl(page_url);
      }
    };
  };
  if (hint) {
    try {
      TSitePicture kept = site->DownloadImage(*hint, abort, kHintAttempts);
      if (kept.Whole && LooksLikePicture(kept.Bytes)) return {std::move(kept.Bytes), keep(*hint)};
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception&) {
      // The address no longer leads to the picture: the page tells the present one.
    }
  }
  TSitePicture picture = site->FetchPicture(page_url, abort, PageRetryCount);
  TSourcedPicture out{std::move(picture.Bytes), {}};
  if (cache_ && picture.Whole && LooksLikePicture(out.Bytes)) out.Keep = keep(std::move(picture.Url));
  return out;
}

bool TCachedPictureSource::Refused::Holds(const std::string& page_url) {
  std::lock_guard lock(mutex);
  return pages.count(page_url) > 0;
}

void TCachedPictureSource::Forget(const std::string& page_url) {
  if (!cache_) return;
  {
    std::lock_guard lock(refused_->mutex);
    refused_->pages.insert(page_url);  // a keep still to come drops it again
  }
  if (auto url = cache_->FindPictureUrl(page_url)) cache_->ForgetPicture(*url);
  cache_->ForgetPictureUrl(page_url);
}
