/*
 * Fetches a chapter's pages either directly on the taker's thread or through a TPrefetcher whose
 * callback calls Fetch. Fetch turns a page number into its address and asks the cached source,
 * going past the cache once for a page that Refetch marked. In direct mode, Take holds the page's
 * keep callback in taken_ and runs it at the next Take or in the destructor. Stop sets stopped_,
 * signals the direct stop token and empties the prefetch window under mutex_, so SetPage and Lead
 * cannot refill it.
 */
#include "reading/chapterwindow.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/exception.h"

TChapterWindow::TChapterWindow(std::vector<std::string> page_urls, std::shared_ptr<TCachedPictureSource> source,
                               int pages_ahead, int connections)
    : page_urls_(std::move(page_urls)),
      source_(std::move(source)),
      pages_ahead_(std::clamp(pages_ahead, kMinPrefetchPages, kMaxPrefetchPages)) {
  // After the clamp, a prefetcher exists only when more than one page is kept ahead; otherwise
  // Take fetches directly.
  if (pages_ahead_ > 1)
    prefetcher_ = std::make_unique<TPrefetcher>(
        [this](int page, std::stop_token stop) {
          TSourcedPicture p = Fetch(page, stop);
          // The keep callback goes to the prefetcher along with the bytes.
          return TPrefetcher::Fetched(std::move(p.Bytes), std::move(p.Keep));
        },
        pages_ahead_, ConnectionsFor(pages_ahead_, connections));
}

TChapterWindow::~TChapterWindow() { KeepTaken(); }

void TChapterWindow::KeepTaken() {
  Taken taken;
  {
    std::lock_guard lock(mutex_);
    // taken_ is swapped out under the lock, and the keep then runs outside it, so a slow disk
    // write does not hold mutex_. A second call finds taken_ empty and keeps nothing.
    taken = std::exchange(taken_, {});
  }
  if (taken.keep) {
    try {
      // A failed keep is swallowed; this also runs from the destructor, which must not throw.
      taken.keep(*taken.bytes);
    } catch (...) {
      // Only the copy on disk is lost.
    }
  }
}

TSourcedPicture TChapterWindow::Fetch(int page, std::stop_token stop) {
  if (page < 0 || static_cast<size_t>(page) >= page_urls_.size()) throw Exception("页面不存在");
  bool past_cache = false;
  {
    std::lock_guard lock(mutex_);
    // erase both tests and clears the mark, so it applies to one fetch only.
    past_cache = refetch_.erase(page) > 0;
  }
  return source_->Fetch(page_urls_[page], stop, past_cache);
}

void TChapterWindow::Refetch(int page) {
  std::lock_guard lock(mutex_);
  refetch_.insert(page);
}

void TChapterWindow::SetPage(int current) {
  std::lock_guard lock(mutex_);
  if (stopped_ || !prefetcher_) return;
  prefetcher_->SetPage(current, static_cast<int>(page_urls_.size()));
}

void TChapterWindow::Lead(int pages) {
  std::lock_guard lock(mutex_);
  if (stopped_ || !prefetcher_) return;
  prefetcher_->SetLead(pages, static_cast<int>(page_urls_.size()));
}

void TChapterWindow::Forget(int page) {
  if (page >= 0 && static_cast<size_t>(page) < page_urls_.size()) source_->Forget(page_urls_[page]);
}

std::shared_ptr<const std::string> TChapterWindow::Take(int page) {
  if (!prefetcher_) {
    // The page taken before has been shown by now: keep it before fetching on.
    KeepTaken();
    // stopped_ is checked before and after the fetch, so a Stop during the fetch still ends in
    // EAbort even when bytes arrived.
    if (stopped_) throw EAbort("已取消");
    TSourcedPicture picture = Fetch(page, stop_.get_token());
    auto bytes = std::make_shared<const std::string>(std::move(picture.Bytes));
    if (picture.Keep) {
      std::lock_guard lock(mutex_);
      taken_ = {bytes, std::move(picture.Keep)};
    }
    if (stopped_) throw EAbort("已取消");
    return bytes;
  }
  for (;;) {
    if (stopped_) throw EAbort("已取消");
    // Stop empties the window, which ends this wait whatever its limit.
    prefetcher_->Wait(page, std::chrono::hours(1));
    if (stopped_) throw EAbort("已取消");
    TPrefetcher::Page p = prefetcher_->Get(page);
    // Only Queued and Running loop back to wait again.
    switch (p.state) {
      case TPrefetcher::State::Done:
        return p.bytes;
      case TPrefetcher::State::Failed:
        throw Exception(p.error.empty() ? std::string("图片下载失败") : p.error);
      case TPrefetcher::State::None:
        throw Exception("页面不在预读范围内");
      case TPrefetcher::State::Queued:
      case TPrefetcher::State::Running:
        break;  // the hour passed: wait on
    }
  }
}

void TChapterWindow::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  stop_.request_stop();
  if (prefetcher_) prefetcher_->SetPage(0, 0);  // an empty window: every fetch stops, every wait ends
}
