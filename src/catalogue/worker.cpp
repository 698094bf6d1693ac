#include "catalogue/worker.h"

#include <algorithm>
#include <limits>

#include "catalogue/picturesource.h"
#include "catalogue/shared.h"
#include "common/exception.h"
#include "common/log.h"

namespace {
// A job run directly (not signalled) belongs to no request: nothing replaces or
// withdraws it.
constexpr unsigned long kDirectRequest = std::numeric_limits<unsigned long>::max();
}  // namespace

TMyCartoonThread::TMyCartoonThread(std::string site_root, bool create_suspended) : Site(std::move(site_root)) {
  if (!create_suspended) Start();
}

TMyCartoonThread::~TMyCartoonThread() {
  {
    // Under the job mutex: the loop cannot resume the client between the two.
    std::lock_guard lock(job_mutex_);
    Terminate();
    Site.Stop();  // a fetch in progress ends now, whatever the site does
    if (window_) window_->Stop();
  }
  WakeEvent.Set();
  {
    // Under the pause's mutex, so the worker cannot miss the wake-up between
    // testing Terminated and starting to wait.
    std::lock_guard lock(pause_mutex_);
  }
  pause_cv_.notify_all();
  WaitFor();
}

unsigned long TMyCartoonThread::Signal(const TCartoonJob& job) {
  unsigned long request;
  {
    std::lock_guard lock(job_mutex_);
    job_ = job;
    signalled_ = job;
    request = ++generation_;
  }
  WakeEvent.Set();
  return request;
}

unsigned long TMyCartoonThread::Signal() {
  unsigned long request;
  {
    std::lock_guard lock(job_mutex_);
    signalled_ = job_;
    request = ++generation_;
  }
  WakeEvent.Set();
  return request;
}

void TMyCartoonThread::SetJob(const TCartoonJob& job) {
  std::lock_guard lock(job_mutex_);
  job_ = job;
}

TCartoonJob TMyCartoonThread::Job() const {
  std::lock_guard lock(job_mutex_);
  return job_;
}

void TMyCartoonThread::SetMainSink(std::shared_ptr<IMainWindowSink> sink) {
  std::lock_guard lock(job_mutex_);
  main_sink_ = std::move(sink);
}

void TMyCartoonThread::SetPictureDecoder(Decoder decoder) {
  std::lock_guard lock(job_mutex_);
  decoder_ = std::move(decoder);
}

void TMyCartoonThread::SetViewerSink(std::shared_ptr<IViewerSink> sink) {
  std::lock_guard lock(viewer_mutex_);
  viewer_sink_ = std::move(sink);
}

void TMyCartoonThread::SetPrefetch(int pages_ahead, int connections) {
  std::lock_guard lock(job_mutex_);
  prefetch_pages_ = std::clamp(pages_ahead, kMinPrefetchPages, kMaxPrefetchPages);
  prefetch_connections_ = std::clamp(connections, kMinPrefetchConnections, kMaxPrefetchConnections);
}

void TMyCartoonThread::SetPictureCache(std::shared_ptr<TPictureCache> cache) {
  std::lock_guard lock(job_mutex_);
  cache_ = std::move(cache);
}

std::shared_ptr<TPictureCache> TMyCartoonThread::PictureCache() const {
  std::lock_guard lock(job_mutex_);
  return cache_;
}

std::shared_ptr<TChapterWindow> TMyCartoonThread::Window() const {
  std::lock_guard lock(job_mutex_);
  return window_;
}

void TMyCartoonThread::WithdrawViewerRequests() {
  unsigned long latest;
  {
    std::lock_guard lock(job_mutex_);
    latest = generation_;
    // A queued page request is consumed here, so the worker never runs it, nor
    // whatever the fields say once the main window rewrites them.
    // The kind is the one signalled: the fields may have been rewritten since.
    if (taken_ != generation_ && (signalled_.JobKind == jkOpenChapter || signalled_.JobKind == jkPageChange))
      taken_ = generation_;
  }
  {
    // Silenced before its fetch is stopped: the failure the stop causes must not
    // reach the viewer either.
    std::lock_guard lock(viewer_mutex_);
    viewer_cutoff_ = latest;
  }
  std::lock_guard lock(job_mutex_);
  // A running viewer job stops fetching at once: the main window's next request
  // need not wait for pictures nobody will see.
  if (running_viewer_job_) Site.Stop();
  // Nobody will see the pages ahead either: their fetches end now.
  if (window_) window_->Stop();
}

void TMyCartoonThread::ToMainWindow(unsigned long request, const std::function<void(IMainWindowSink&)>& send) {
  std::shared_ptr<IMainWindowSink> sink;
  {
    std::lock_guard lock(job_mutex_);
    if (request != kDirectRequest && request != generation_) return;  // a newer request replaced it
    sink = main_sink_;
  }
  if (sink) send(*sink);
}

void TMyCartoonThread::ToViewer(unsigned long request, const std::function<void(IViewerSink&)>& send) {
  std::lock_guard lock(viewer_mutex_);
  if ((request != kDirectRequest && request <= viewer_cutoff_) || !viewer_sink_) return;
  send(*viewer_sink_);
}

bool TMyCartoonThread::ViewerHasImageControl(unsigned long request) {
  bool has = false;
  ToViewer(request, [&](IViewerSink& v) { has = v.HasImageControl(); });
  return has;
}

void TMyCartoonThread::SetUp() {}

void TMyCartoonThread::TearDown() {}

void TMyCartoonThread::Pause() { WakeEvent.Reset(); }

void TMyCartoonThread::DoWork() {
  while (!Terminated()) {
    WakeEvent.Wait();
    if (Terminated()) break;
    TCartoonJob job;
    unsigned long request;
    {
      std::lock_guard lock(job_mutex_);
      if (taken_ == generation_) {  // nothing new: the request was withdrawn
        Pause();
        continue;
      }
      job = signalled_;
      request = taken_ = generation_;
      // A stop left by a withdrawn viewer job is over; a stop for termination stays.
      if (!Terminated()) Site.Resume();
      running_viewer_job_ = job.JobKind == jkOpenChapter || job.JobKind == jkPageChange;
    }
    bool failed = false;
    try {
      RunJob(job, request);
    } catch (const EAbort&) {
      if (Terminated()) break;  // stopped, or a withdrawn viewer job: not a failure
    } catch (const std::exception& e) {
      WriteLog(std::string("获取线程出错:") + e.what());
      failed = true;
    }
    {
      // A request that arrived during the job keeps the event set: it runs next.
      std::lock_guard lock(job_mutex_);
      running_viewer_job_ = false;
      if (taken_ == generation_) Pause();
    }
    if (failed) {
      std::unique_lock lock(pause_mutex_);
      pause_cv_.wait_for(lock, ErrorPause, [this] { return Terminated(); });
    }
  }
}

TMyCartoonThread::Target TMyCartoonThread::TargetOf(const TCartoonJob& job) const {
  Target t;
  switch (job.JobKind) {
    case jkListing:
      t.books = CurrentBooksList();
      // The favourites are the user's own list: a listing never clears or fills it.
      if (t.books && t.books->Stored) throw Exception("收藏夹不能用于书目列表");
      break;
    case jkChapters: {
      auto books = CurrentBooksList();
      TCTBookItem* book = books ? books->Items(books->CurrentIndex) : nullptr;
      if (!book) throw Exception("没有打开的漫画");
      t.books = books;
      t.chapters = book->Chapters();
      t.address = book->BookUrl();
      break;
    }
    case jkOpenChapter:
    case jkPageChange: {
      auto chapters = CurrentChaptersList();
      TCTChaptersItem* chapter = chapters ? chapters->Items(chapters->CurrentIndex) : nullptr;
      if (!chapter) throw Exception("没有打开的章节");
      t.images = chapter->Images;
      t.address = chapter->ChaptersUrl();
      break;
    }
  }
  return t;
}

void TMyCartoonThread::RunJob(const TCartoonJob& job) { RunJob(job, kDirectRequest); }

void TMyCartoonThread::RunJob(const TCartoonJob& job, unsigned long request) {
  struct Scope {
    TMyCartoonThread& t;
    ~Scope() {
      t.target_ = {};
      ++t.jobs_run_;
    }
  } scope{*this};
  try {
    try {
      target_ = TargetOf(job);
    } catch (const std::exception& e) {
      if (job.JobKind == jkOpenChapter) ToViewer(request, [&](IViewerSink& v) { v.ChapterFailed(e.what()); });
      throw;
    }
    switch (job.JobKind) {
      case jkListing:
        Listing(job, request);
        break;
      case jkChapters:
        Chapters(request);
        break;
      case jkOpenChapter:
        OpenChapter(request);
        break;
      case jkPageChange:
        PageChange(job, request);
        break;
    }
  } catch (const std::exception& e) {
    if (job.JobKind == jkListing || job.JobKind == jkChapters)
      ToMainWindow(request, [&](IMainWindowSink& s) { s.ListJobFailed(request, e.what()); });
    throw;
  }
}

siterules::TRecordOut TMyCartoonThread::RecordsTo(TRecordKind kind) {
  return {[this, kind](const std::string& name, const std::string& url) { AddRecord(kind, name, url); },
          [](const std::string& name, const std::string& url) { WriteLog("失败：Name:" + name + ";Url:" + url); }};
}

int TMyCartoonThread::AddRecord(TRecordKind record_kind, const std::string& name, const std::string& url) {
  // Outside a job (a rule called directly) the records go to the current lists.
  switch (record_kind) {
    case rkBook: {
      auto books = target_.books ? target_.books : CurrentBooksList();
      return books->Add(name, url);
    }
    case rkChapter: {
      auto chapters = target_.chapters;
      if (!chapters) {
        auto books = CurrentBooksList();
        TCTBookItem* book = books->Items(books->CurrentIndex);
        if (!book) throw Exception("没有打开的漫画");
        chapters = book->Chapters();
      }
      return chapters->Add(name, url);
    }
    case rkPage: {
      auto images = target_.images;
      if (!images) {
        auto chapters = CurrentChaptersList();
        TCTChaptersItem* chapter = chapters->Items(chapters->CurrentIndex);
        if (!chapter) throw Exception("没有打开的章节");
        images = chapter->Images;
      }
      return images->Add(name, url);
    }
  }
  return -1;
}

bool TMyCartoonThread::GetBooks(const std::string& page_url, TListSource source, const std::string& search_type) {
  int count = PageCount;
  struct Keep {
    std::atomic<int>& to;
    int& from;
    ~Keep() { to = from; }  // also when the page count raises after the books
  } keep{PageCount, count};
  return Site.GetBooks(page_url, source, search_type, RecordsTo(rkBook), count);
}

void TMyCartoonThread::Listing(const TCartoonJob& job, unsigned long request) {
  auto books = target_.books;
  books->Clear();
  GetBooks(Site.ListingUrl(job), job.ListSource, job.SearchType);
  TEntriesSnapshot entries;
  TCTBooksList::FillPageNumbers(entries, PageCount);
  TRowsSnapshot rows;
  books->FillListView(rows);
  ToMainWindow(request, [&](IMainWindowSink& s) {
    s.PageNumbersFilled(request, entries, job.PageIndex - 1);
    s.BooksListFilled(request, rows);
  });
}

void TMyCartoonThread::Chapters(unsigned long request) {
  const Target target = target_;
  Site.GetChapters(target.address, RecordsTo(rkChapter));
  // A book deleted meanwhile keeps its chapters to itself.
  if (!target.books->HoldsChapters(target.chapters.get())) return;
  TRowsSnapshot rows;
  target.chapters->FillListView(rows);
  ToMainWindow(request, [&](IMainWindowSink& s) { s.ChaptersListFilled(request, rows); });
}

void TMyCartoonThread::LoadPages(const Target& target) {
  TCTImagesList& images = *target.images;
  if (images.Count() > 0) return;
  std::shared_ptr<TPictureCache> cache = PictureCache();
  try {
    Site.GetPages(target.address, RecordsTo(rkPage));
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    // Read before: the chapter opens from the cache while the site is away.
    auto pages = cache ? cache->FindPageList(target.address) : std::nullopt;
    if (!pages || pages->empty()) throw;
    images.Clear();
    FillImagesList(images, *pages);
    return;
  }
  if (cache && images.Count() > 0) cache->StorePageList(target.address, CachedPagesOf(images));
}

std::shared_ptr<TChapterWindow> TMyCartoonThread::WindowFor(const Target& target, bool fresh) {
  std::shared_ptr<TChapterWindow> old;  // joined outside the job mutex, on this thread
  std::lock_guard lock(job_mutex_);
  const int count = target.images->Count();
  const int connections = TChapterWindow::ConnectionsFor(prefetch_pages_, prefetch_connections_);
  if (!fresh && window_ && !window_->Stopped() && window_images_.lock() == target.images &&
      window_->PageCount() == static_cast<size_t>(count) && window_->PagesAhead() == prefetch_pages_ &&
      window_->Connections() == connections)
    return window_;
  std::vector<std::string> urls;
  for (const TCachedPage& p : CachedPagesOf(*target.images)) urls.push_back(p.PageUrl);
  auto source = std::make_shared<TCachedPictureSource>(cache_);
  source->PageRetryCount = Site.PageRetryCount;
  if (window_) window_->Stop();  // its fetches end now, so the join is quick
  old = std::move(window_);
  window_ = std::make_shared<TChapterWindow>(std::move(urls), std::move(source), prefetch_pages_, connections);
  window_images_ = target.images;
  return window_;
}

void TMyCartoonThread::OpenChapter(unsigned long request) {
  const Target target = target_;
  TCTImagesList& images = *target.images;
  try {
    LoadPages(target);
  } catch (const std::exception& e) {
    ToViewer(request, [&](IViewerSink& v) { v.ChapterFailed(e.what()); });
    throw;
  }

  bool open = false;
  ToViewer(request, [&](IViewerSink&) { open = true; });
  if (!open) return;
  try {
    TEntriesSnapshot names;
    images.FillPageNames(names);
    // Before the viewer sees the names: a turn it makes at once must find the new
    // chapter's first page current and no picture of the previous chapter buffered.
    images.CurrentIndex = 0;
    Buffers.Clear();
    ToViewer(request, [&](IViewerSink& v) { v.PageNamesFilled(names, names.items.empty() ? -1 : 0); });
    if (names.items.empty()) {  // nothing to show: not logged, but the viewer must stop waiting
      ToViewer(request, [&](IViewerSink& v) { v.ChapterFailed("没有页面"); });
      return;
    }
    // Opening (or opening again after a failure) fetches afresh, as it always did;
    // what the cache holds still costs no request.
    std::shared_ptr<TChapterWindow> window = WindowFor(target, true);
    window->SetPage(0);
    try {
      FetchInto(TPictureBuffers::Current, *window, 0);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      ToViewer(request, [&](IViewerSink& v) { v.PageFailed(0, e.what()); });
      throw;
    }
    if (ViewerHasImageControl(request)) {
      TPictureBuffer first = Buffers.Get(TPictureBuffers::Current);
      ToViewer(request, [&](IViewerSink& v) { v.ShowPicture(0, first.bytes, first.decoded); });
      if (images.Count() > 1) FetchInto(TPictureBuffers::Next, *window, 1);
    }
  } catch (const EAbort&) {
    throw;  // withdrawn or stopped: nothing to report
  } catch (const std::exception& e) {
    WriteLog("页面列表加载错误!");
    ToViewer(request, [&](IViewerSink& v) { v.ChapterFailed(e.what()); });
  }
}

void TMyCartoonThread::PageChange(const TCartoonJob& job, unsigned long request) {
  const Target target = target_;
  TCTImagesList& images = *target.images;
  const int c = images.CurrentIndex;
  std::shared_ptr<TChapterWindow> window = WindowFor(target, false);
  // The window moves first: the shown page leads its queue, the pages that fell
  // out of it stop.
  window->SetPage(c);
  if (job.PrefetchLevel > plNeighbours) {
    try {
      FetchInto(TPictureBuffers::Current, *window, c);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      ToViewer(request, [&](IViewerSink& v) { v.PageFailed(c, e.what()); });
      throw;
    }
    if (ViewerHasImageControl(request)) {
      TPictureBuffer current = Buffers.Get(TPictureBuffers::Current);
      ToViewer(request, [&](IViewerSink& v) { v.ShowPicture(c, current.bytes, current.decoded); });
    }
  }
  if (job.PrefetchLevel > plPrevious && c < images.Count() - 1) FetchInto(TPictureBuffers::Next, *window, c + 1);
  if (job.PrefetchLevel > 0 && c > 0) FetchInto(TPictureBuffers::Prior, *window, c - 1);
}

void TMyCartoonThread::FetchInto(TPictureBuffers::Slot slot, TChapterWindow& window, int page) {
  std::shared_ptr<const std::string> bytes = window.Take(page);
  Decoder decoder;
  {
    std::lock_guard lock(job_mutex_);
    decoder = decoder_;
  }
  TDecodedPicturePtr decoded = decoder ? decoder(*bytes) : nullptr;
  Buffers.Store(slot, page, std::move(bytes), std::move(decoded));
}

std::string TMyCartoonThread::LoadPicture(TCTImagesList& images, int i) {
  TCTImagesItem* item = images.Items(i);
  if (!item) throw Exception("页面不存在");
  const std::string page_url = item->ImageUrl();  // a copy: the fetch outlives no record
  return Site.FetchPicture(page_url).Bytes;
}

// The rules called directly work on the current lists, as a job would.
bool TMyCartoonThread::GetLatestList() { return GetBooks(Site.SiteRoot(), lsLatest, "name"); }

bool TMyCartoonThread::GetLetterList(const std::string& letter, int page) {
  return GetBooks(Site.LetterUrl(letter, page), lsLetter, "name");
}

bool TMyCartoonThread::GetSearchList(const std::string& encoded_text, const std::string& search_type) {
  return GetBooks(Site.SearchUrl(encoded_text, search_type), lsSearch, search_type);
}

bool TMyCartoonThread::GetChaptersList(const std::string& book_url) {
  Site.GetChapters(book_url, RecordsTo(rkChapter));
  return true;
}

bool TMyCartoonThread::GetImagesList(const std::string& chapter_url) {
  Site.GetPages(chapter_url, RecordsTo(rkPage));
  return true;
}

std::string TMyCartoonThread::GetImageUrl(const std::string& pattern, const std::string& page_url) {
  return Site.GetImageUrl(pattern, page_url);
}
