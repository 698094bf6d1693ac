#include "catalogue/picturesource.h"

#include <string_view>

#include "catalogue/records.h"
#include "catalogue/worker.h"
#include "common/exception.h"
#include "common/log.h"
#include "html/htmlpub.h"
#include "http/transaction.h"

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

std::unique_ptr<TMyHttp> TCachedPictureSource::TakeClient() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return std::make_unique<TMyHttp>();
  auto client = std::move(idle_.back());
  idle_.pop_back();
  return client;
}

void TCachedPictureSource::GiveBack(std::unique_ptr<TMyHttp> client) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(client));
}

std::string TCachedPictureSource::PictureUrl(const std::string& page_url, std::shared_ptr<TAbortSignal> abort) {
  if (cache_)
    if (auto known = cache_->FindPictureUrl(page_url)) return *known;
  THttpGet get;
  get.RetryCount = PageRetryCount;
  if (abort) get.SetAbortSignal(std::move(abort));
  THtmlParse page;
  std::string final_address, element, src;
  get.Get(page_url, page, "utf-8", final_address);
  if (!page.FindPattern(TMyCartoonThread::kPicture, element) || !FindSrc(element, src) || src.empty())
    throw Exception("图片地址为空:" + page_url);
  if (cache_) cache_->StorePictureUrl(page_url, src);
  return src;
}

std::string TCachedPictureSource::Fetch(const std::string& page_url, std::stop_token stop) {
  if (stop.stop_requested()) throw Exception("已取消");
  // A stop requested while a request runs ends it at once, whatever the site does.
  auto abort = std::make_shared<TAbortSignal>();
  std::stop_callback raise_on_stop(stop, [&abort] { abort->Raise(); });
  const std::string url = PictureUrl(page_url, abort);
  if (cache_)
    if (auto bytes = cache_->FindPicture(url)) return std::move(*bytes);
  if (stop.stop_requested()) throw Exception("已取消");
  std::unique_ptr<TMyHttp> http = TakeClient();
  std::string body, final_address;
  http->SetAbortSignal(abort);
  try {
    http->Get(url, body, final_address);
  } catch (...) {
    http->SetAbortSignal(nullptr);
    GiveBack(std::move(http));
    throw;
  }
  http->SetAbortSignal(nullptr);
  const int status = http->StatusCode;
  GiveBack(std::move(http));
  if (!final_address.empty() && (status == 202 || status == 304)) {
    WriteLog(url + "下载错误!");
    return body;  // used as it came, never kept
  }
  if (cache_ && LooksLikePicture(body)) cache_->StorePicture(url, body);
  return body;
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
