#include "catalogue/worker.h"

#include <limits>

#include "catalogue/shared.h"
#include "common/exception.h"
#include "common/log.h"

TMyCartoonThread::TMyCartoonThread(std::string site_root, bool create_suspended) : SiteRoot(std::move(site_root)) {
  while (!SiteRoot.empty() && SiteRoot.back() == '/') SiteRoot.pop_back();
  if (!create_suspended) Start();
}

TMyCartoonThread::~TMyCartoonThread() {
  Terminate();
  WakeEvent.Set();
  pause_cv_.notify_all();
  WaitFor();
}

void TMyCartoonThread::Signal(const TCartoonJob& job) {
  {
    std::lock_guard lock(job_mutex_);
    job_ = job;
    ++generation_;
  }
  WakeEvent.Set();
}

void TMyCartoonThread::Signal() {
  {
    std::lock_guard lock(job_mutex_);
    ++generation_;
  }
  WakeEvent.Set();
}

void TMyCartoonThread::SetJob(const TCartoonJob& job) {
  std::lock_guard lock(job_mutex_);
  job_ = job;
}

TCartoonJob TMyCartoonThread::Job() const {
  std::lock_guard lock(job_mutex_);
  return job_;
}

void TMyCartoonThread::SetMainSink(IMainWindowSink* sink) {
  std::lock_guard lock(job_mutex_);
  main_sink_ = sink;
}

void TMyCartoonThread::SetPictureDecoder(Decoder decoder) {
  std::lock_guard lock(job_mutex_);
  decoder_ = std::move(decoder);
}

void TMyCartoonThread::SetViewerSink(std::shared_ptr<IViewerSink> sink) {
  std::lock_guard lock(viewer_mutex_);
  viewer_sink_ = std::move(sink);
}

void TMyCartoonThread::WithdrawViewerRequests() {
  unsigned long latest;
  {
    std::lock_guard lock(job_mutex_);
    latest = generation_;
    // A queued page request is consumed here, so the worker never runs it, nor
    // whatever the fields say once the main window rewrites them.
    if (taken_ != generation_ && (job_.JobKind == 2 || job_.JobKind == 3)) taken_ = generation_;
  }
  std::lock_guard lock(viewer_mutex_);
  viewer_cutoff_ = latest;
}

void TMyCartoonThread::ToViewer(unsigned long request, const std::function<void(IViewerSink&)>& send) {
  std::lock_guard lock(viewer_mutex_);
  if (request <= viewer_cutoff_ || !viewer_sink_) return;
  send(*viewer_sink_);
}

bool TMyCartoonThread::ViewerHasImageControl(unsigned long request) {
  bool has = false;
  ToViewer(request, [&](IViewerSink& v) { has = v.HasImageControl(); });
  return has;
}

std::shared_ptr<TCTBooksList> TMyCartoonThread::Books() const {
  return job_books_ ? job_books_ : CurrentBooksList();
}

std::shared_ptr<TCTChaptersList> TMyCartoonThread::Chapters() const {
  return job_chapters_ ? job_chapters_ : CurrentChaptersList();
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
      job = job_;
      request = taken_ = generation_;
    }
    bool failed = false;
    try {
      RunJob(job, request);
    } catch (const std::exception& e) {
      WriteLog(std::string("获取线程出错:") + e.what());
      failed = true;
    }
    {
      // A request that arrived during the job keeps the event set: it runs next.
      std::lock_guard lock(job_mutex_);
      if (taken_ == generation_) Pause();
    }
    if (failed && !Terminated()) {
      std::unique_lock lock(pause_mutex_);
      pause_cv_.wait_for(lock, ErrorPause, [this] { return Terminated(); });
    }
  }
}

void TMyCartoonThread::RunJob(const TCartoonJob& job) {
  // A job run directly belongs to no request a viewer could withdraw.
  RunJob(job, std::numeric_limits<unsigned long>::max());
}

void TMyCartoonThread::RunJob(const TCartoonJob& job, unsigned long request) {
  struct Scope {
    TMyCartoonThread& t;
    ~Scope() {
      t.job_books_.reset();
      t.job_chapters_.reset();
      ++t.jobs_run_;
    }
  } scope{*this};
  running_ = job;
  job_books_ = CurrentBooksList();
  job_chapters_ = CurrentChaptersList();
  IMainWindowSink* sink;
  {
    std::lock_guard lock(job_mutex_);
    sink = main_sink_;
  }
  try {
    switch (job.JobKind) {
      case 0:
        Job0(job);
        break;
      case 1:
        Job1();
        break;
      case 2:
        Job2(request);
        break;
      case 3:
        Job3(job, request);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    if (sink && (job.JobKind == 0 || job.JobKind == 1)) sink->ListJobFailed(e.what());
    throw;
  }
}

void TMyCartoonThread::Job0(const TCartoonJob& job) {
  auto books = job_books_;
  books->Clear();
  switch (job.ListSource) {
    case 0:
      GetLatestList();
      break;
    case 1:
      GetLetterList(job.SearchKey, job.PageIndex);
      break;
    case 2:
      GetSearchList(EncodeSearchKey(job.SearchKey), job.SearchType);
      break;
    default:
      break;
  }
  std::lock_guard lock(job_mutex_);
  if (!main_sink_) return;  // headless: nothing to fill
  TEntriesSnapshot entries;
  TCTBooksList::FillPageNumbers(entries, PageCount);
  TRowsSnapshot rows;
  books->FillListView(rows);
  main_sink_->PageNumbersFilled(entries, job.PageIndex - 1);
  main_sink_->BooksListFilled(rows);
}

void TMyCartoonThread::Job1() {
  auto books = job_books_;
  TCTBookItem* book = books->Items(books->CurrentIndex);
  if (!book) throw Exception("没有打开的漫画");
  auto chapters = book->Chapters();  // kept alive for the job
  GetChaptersList(book->BookUrl());
  std::lock_guard lock(job_mutex_);
  if (!main_sink_) return;
  TRowsSnapshot rows;
  chapters->FillListView(rows);
  main_sink_->ChaptersListFilled(rows);
}

void TMyCartoonThread::Job2(unsigned long request) {
  std::shared_ptr<TCTImagesList> images;
  try {
    auto chapters = job_chapters_;
    TCTChaptersItem* chapter = chapters->Items(chapters->CurrentIndex);
    if (!chapter) throw Exception("没有打开的章节");
    images = chapter->Images;
    if (images->Count() == 0) GetImagesList(chapter->ChaptersUrl());
  } catch (const std::exception& e) {
    ToViewer(request, [&](IViewerSink& v) { v.ChapterFailed(e.what()); });
    throw;
  }

  bool open = false;
  ToViewer(request, [&](IViewerSink&) { open = true; });
  if (!open) return;
  try {
    TEntriesSnapshot names;
    images->FillPageNames(names);
    ToViewer(request, [&](IViewerSink& v) { v.PageNamesFilled(names, names.items.empty() ? -1 : 0); });
    if (names.items.empty()) {  // nothing to show: not logged, but the viewer must stop waiting
      ToViewer(request, [&](IViewerSink& v) { v.ChapterFailed("没有页面"); });
      return;
    }
    images->CurrentIndex = 0;
    Buffers.Clear();
    try {
      FetchInto(TPictureBuffers::Current, *images, 0);
    } catch (const std::exception& e) {
      ToViewer(request, [&](IViewerSink& v) { v.PageFailed(0, e.what()); });
      throw;
    }
    if (ViewerHasImageControl(request)) {
      TPictureBuffer first = Buffers.Get(TPictureBuffers::Current);
      ToViewer(request, [&](IViewerSink& v) { v.ShowPicture(0, first.bytes, first.decoded); });
      if (images->Count() > 1) FetchInto(TPictureBuffers::Next, *images, 1);
    }
  } catch (const std::exception& e) {
    WriteLog("页面列表加载错误!");
    ToViewer(request, [&](IViewerSink& v) { v.ChapterFailed(e.what()); });
  }
}

void TMyCartoonThread::Job3(const TCartoonJob& job, unsigned long request) {
  auto chapters = job_chapters_;
  TCTChaptersItem* chapter = chapters->Items(chapters->CurrentIndex);
  if (!chapter) throw Exception("没有打开的章节");
  std::shared_ptr<TCTImagesList> images = chapter->Images;
  const int c = images->CurrentIndex;
  if (job.PrefetchLevel > 2) {
    try {
      FetchInto(TPictureBuffers::Current, *images, c);
    } catch (const std::exception& e) {
      ToViewer(request, [&](IViewerSink& v) { v.PageFailed(c, e.what()); });
      throw;
    }
    if (ViewerHasImageControl(request)) {
      TPictureBuffer current = Buffers.Get(TPictureBuffers::Current);
      ToViewer(request, [&](IViewerSink& v) { v.ShowPicture(c, current.bytes, current.decoded); });
    }
  }
  if (job.PrefetchLevel > 1 && c < images->Count() - 1) FetchInto(TPictureBuffers::Next, *images, c + 1);
  if (job.PrefetchLevel > 0 && c > 0) FetchInto(TPictureBuffers::Prior, *images, c - 1);
}

void TMyCartoonThread::FetchInto(TPictureBuffers::Slot slot, TCTImagesList& images, int page) {
  auto bytes = std::make_shared<const std::string>(LoadPicture(images, page));
  Decoder decoder;
  {
    std::lock_guard lock(job_mutex_);
    decoder = decoder_;
  }
  std::shared_ptr<const void> decoded = decoder ? decoder(*bytes) : nullptr;
  Buffers.Store(slot, page, std::move(bytes), std::move(decoded));
}

std::string TMyCartoonThread::LoadPicture(TCTImagesList& images, int i) {
  TCTImagesItem* item = images.Items(i);
  if (!item) throw Exception("页面不存在");
  return DownloadImage(GetImageUrl(kPicture, item->ImageUrl()));
}

std::string TMyCartoonThread::DownloadImage(const std::string& url) {
  std::string body, final_address;
  Http.Get(url, body, final_address);
  if (!final_address.empty() && (Http.StatusCode == 202 || Http.StatusCode == 304)) WriteLog(url + "下载错误!");
  return body;
}
