#pragma once
// The prefetch window of one open chapter: its pages' pictures fetched on a few
// threads of their own through the cached picture source, the shown page first.
// The worker moves it on each page turn and takes the pages its three buffers
// need from it. With one page ahead there is no window: each page is fetched
// when it is taken, on the taker's thread, as the worker always did.
// A page fetched from the site is kept in the picture cache only after its
// taker has it: by the fetch thread once the page is published, or, with no
// window, at the next Take (or when the window goes), after the taker has
// shown the page.
// Stop ends it for good from any thread: running fetches end at once (each has
// an abort signal raised by its stop token) and a Take raises EAbort.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "reading/picturesource.h"
#include "reading/prefetch.h"

class TChapterWindow {
 public:
  // `page_urls`: the chapter's picture pages, in order.
  TChapterWindow(std::vector<std::string> page_urls, std::shared_ptr<TCachedPictureSource> source,
                 int pages_ahead, int connections);
  // Keeps the page taken last, if it still waits to be kept.
  ~TChapterWindow();
  TChapterWindow(const TChapterWindow&) = delete;
  TChapterWindow& operator=(const TChapterWindow&) = delete;

  // The shown page changed: fetch its window, drop what left it.
  void SetPage(int current);
  // Fetch only the first `pages` pages: the chapter is read next, and the
  // window of the chapter before reaches this far into it. Nothing with one
  // page ahead (no fetch threads).
  void Lead(int pages);
  // What was kept for `page` was no picture: dropped from the cache.
  void Forget(int page);
  // The next fetch of `page` goes to the site, past the cache ("刷新"). Call
  // before the window is set on it.
  void Refetch(int page);
  // The bytes of `page`, waiting for them if needed (the page must be in the
  // window); raises the fetch's failure, or EAbort once stopped.
  std::shared_ptr<const std::string> Take(int page);
  void Stop();
  bool Stopped() const { return stopped_; }

  // The connections a window uses: one when it keeps one page ahead.
  static int ConnectionsFor(int pages_ahead, int connections) { return pages_ahead <= 1 ? 1 : connections; }
  size_t PageCount() const { return page_urls_.size(); }
  int PagesAhead() const { return pages_ahead_; }
  int Connections() const { return prefetcher_ ? prefetcher_->Connections() : 1; }
  // None with one page ahead.
  TPrefetcher* Prefetcher() { return prefetcher_.get(); }

 private:
  TSourcedPicture Fetch(int page, std::stop_token stop);
  // Keeps the picture that the last direct Take delivered.
  void KeepTaken();

  const std::vector<std::string> page_urls_;
  const std::shared_ptr<TCachedPictureSource> source_;
  const int pages_ahead_;
  std::mutex mutex_;  // a SetPage cannot refill the window after Stop emptied it; guards taken_
  // With no window: the page taken last and how to keep it.
  struct Taken {
    std::shared_ptr<const std::string> bytes;
    std::function<void(const std::string&)> keep;
  } taken_;
  std::set<int> refetch_;  // pages whose next fetch goes past the cache; under mutex_
  std::atomic<bool> stopped_{false};
  std::stop_source stop_;  // the direct fetches'
  std::unique_ptr<TPrefetcher> prefetcher_;  // last: its threads use the members above
};
