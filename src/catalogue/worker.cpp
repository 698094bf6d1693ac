#include "catalogue/worker.h"

#include <algorithm>

#include "catalogue/shared.h"
#include "common/exception.h"
#include "common/log.h"

TMyCartoonThread::TMyCartoonThread(std::string site_root, bool create_suspended) : Site(std::move(site_root)) {
  if (!create_suspended) Start();
}

TMyCartoonThread::~TMyCartoonThread() {
  {
    // Under the mutex: the loop cannot resume the client between the two, nor
    // miss the wake-up between testing Terminated and starting the error pause.
    std::lock_guard lock(mutex_);
    Terminate();
    Site.Stop();  // a fetch in progress ends now, whatever the site does
    if (window_) window_->Stop();
    if (lead_) lead_->Stop();
  }
  WakeEvent.Set();
  pause_cv_.notify_all();
  WaitFor();
}

unsigned long TMyCartoonThread::Signal(TCartoonRequest request) {
  unsigned long number;
  {
    std::lock_guard lock(mutex_);
    fields_ = request;
    // The latest wins also over the running job: its fetch ends now, and its
    // results go nowhere (the box knows them as replaced).
    const bool stop = box_.Supersedes(request.JobKind);
    const bool opens = request.JobKind == jkOpenChapter;
    number = box_.Post(std::move(request));
    if (stop) Site.Stop();
    // A chapter opened: the pages of the one before are fetched for nobody (the
    // window leading into the next chapter stays, it may be this one's).
    if (stop && opens && window_) window_->Stop();
  }
  WakeEvent.Set();
  return number;
}

void TMyCartoonThread::SetJob(const TCartoonJob& job) {
  std::lock_guard lock(mutex_);
  fields_ = job;
}

TCartoonJob TMyCartoonThread::Job() const {
  std::lock_guard lock(mutex_);
  return fields_;
}

unsigned long TMyCartoonThread::LastRequest() const {
  std::lock_guard lock(mutex_);
  return box_.Last();
}

bool TMyCartoonThread::Idle() const {
  std::lock_guard lock(mutex_);
  return !box_.Waiting() && !box_.Running();
}

void TMyCartoonThread::SetMainSink(std::shared_ptr<IMainWindowSink> sink) {
  std::lock_guard lock(mutex_);
  main_sink_ = std::move(sink);
}

void TMyCartoonThread::SetPictureDecoder(Decoder decoder) {
  std::lock_guard lock(mutex_);
  decoder_ = std::move(decoder);
}

void TMyCartoonThread::SetViewerSink(std::shared_ptr<IViewerSink> sink) {
  std::lock_guard lock(mutex_);
  viewer_sink_ = std::move(sink);
}

void TMyCartoonThread::SetPrefetch(int pages_ahead, int connections) {
  std::lock_guard lock(mutex_);
  prefetch_pages_ = std::clamp(pages_ahead, kMinPrefetchPages, kMaxPrefetchPages);
  prefetch_connections_ = std::clamp(connections, kMinPrefetchConnections, kMaxPrefetchConnections);
}

void TMyCartoonThread::SetPictureCache(std::shared_ptr<TPictureCache> cache) {
  std::lock_guard lock(mutex_);
  cache_ = std::move(cache);
}

void TMyCartoonThread::SetOfflineChapters(std::shared_ptr<IOfflineChapters> offline) {
  std::lock_guard lock(mutex_);
  offline_ = std::move(offline);
}

std::shared_ptr<TPictureCache> TMyCartoonThread::PictureCache() const {
  std::lock_guard lock(mutex_);
  return cache_;
}

std::shared_ptr<TChapterWindow> TMyCartoonThread::Window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

void TMyCartoonThread::WithdrawViewerRequests() {
  // One step: a send to the viewer in progress has ended before, and none
  // follows. A running viewer job stops fetching at once (the failure the stop
  // causes reaches nobody): the main window's next request need not wait for
  // pictures nobody will see. The pages ahead stop with it.
  std::lock_guard lock(mutex_);
  if (box_.WithdrawViewer()) Site.Stop();
  if (window_) window_->Stop();
  if (lead_) lead_->Stop();
}

void TMyCartoonThread::SilenceViewerRequests() {
  std::lock_guard lock(mutex_);
  box_.SilenceViewer();
}

void TMyCartoonThread::ToMainWindow(unsigned long request, const std::function<void(IMainWindowSink&)>& send) {
  std::shared_ptr<IMainWindowSink> sink;
  {
    std::lock_guard lock(mutex_);
    if (!box_.ForMainWindow(request)) return;  // a newer request replaced it
    sink = main_sink_;
  }
  if (sink) send(*sink);
}

void TMyCartoonThread::ToViewer(unsigned long request, const std::function<void(IViewerSink&)>& send) {
  std::lock_guard lock(mutex_);
  if (!box_.ForViewer(request) || !viewer_sink_) return;
  send(*viewer_sink_);
}

void TMyCartoonThread::SetUp() {}

void TMyCartoonThread::TearDown() {}

void TMyCartoonThread::Pause() { WakeEvent.Reset(); }

void TMyCartoonThread::DoWork() {
  while (!Terminated()) {
    WakeEvent.Wait();
    if (Terminated()) break;
    std::optional<TCartoonRequest> request;
    {
      std::lock_guard lock(mutex_);
      request = box_.Take();
      if (!request) {  // nothing new: the request was withdrawn
        Pause();
        continue;
      }
      // A stop left by a withdrawn viewer job is over; a stop for termination stays.
      if (!Terminated()) Site.Resume();
    }
    bool failed = false;
    try {
      RunJob(*request);
    } catch (const EAbort&) {
      if (Terminated()) break;  // stopped, or a withdrawn viewer job: not a failure
    } catch (const std::exception& e) {
      WriteLog(std::string("获取线程出错:") + e.what());
      failed = true;
    }
    std::unique_lock lock(mutex_);
    // A request that arrived during the job keeps the event set: it runs next.
    if (!box_.Finish()) Pause();
    if (failed) pause_cv_.wait_for(lock, ErrorPause, [this] { return Terminated(); });
  }
}

// The rules called directly work on the current lists, as a job works on its
// request's.

siterules::TRecordOut TMyCartoonThread::RecordsTo(std::function<void(const std::string&, const std::string&)> add) {
  return {std::move(add),
          [](const std::string& name, const std::string& url) { WriteLog("失败：Name:" + name + ";Url:" + url); }};
}

int TMyCartoonThread::AddRecord(TRecordKind record_kind, const std::string& name, const std::string& url) {
  switch (record_kind) {
    case rkBook:
      return CurrentBooksList()->Add(name, url);
    case rkChapter: {
      auto books = CurrentBooksList();
      auto book = books->Items(books->CurrentIndex);
      if (!book) throw Exception("没有打开的漫画");
      return book->Chapters()->Add(name, url);
    }
    case rkPage: {
      auto chapters = CurrentChaptersList();
      auto chapter = chapters->Items(chapters->CurrentIndex);
      if (!chapter) throw Exception("没有打开的章节");
      return chapter->Images->Add(name, url);
    }
  }
  return -1;
}

bool TMyCartoonThread::GetBooks(const std::string& page_url, TListSource source, const std::string& search_type,
                                const siterules::TRecordOut& out) {
  int count = PageCount;
  struct Keep {
    std::atomic<int>& to;
    int& from;
    ~Keep() { to = from; }  // also when the page count raises after the books
  } keep{PageCount, count};
  return Site.GetBooks(page_url, source, search_type, out, count);
}

namespace {
// What a rule called directly reads goes through AddRecord.
auto Adder(TMyCartoonThread& t, TRecordKind kind) {
  return [&t, kind](const std::string& name, const std::string& url) { t.AddRecord(kind, name, url); };
}
}  // namespace

bool TMyCartoonThread::GetLatestList() { return GetBooks(Site.SiteRoot(), lsLatest, "name", RecordsTo(Adder(*this, rkBook))); }

bool TMyCartoonThread::GetLetterList(const std::string& letter, int page) {
  return GetBooks(Site.LetterUrl(letter, page), lsLetter, "name", RecordsTo(Adder(*this, rkBook)));
}

bool TMyCartoonThread::GetSearchList(const std::string& encoded_text, const std::string& search_type) {
  return GetBooks(Site.SearchUrl(encoded_text, search_type), lsSearch, search_type, RecordsTo(Adder(*this, rkBook)));
}

bool TMyCartoonThread::GetChaptersList(const std::string& book_url) {
  Site.GetChapters(book_url, RecordsTo(Adder(*this, rkChapter)));
  return true;
}

bool TMyCartoonThread::GetImagesList(const std::string& chapter_url) {
  Site.GetPages(chapter_url, RecordsTo(Adder(*this, rkPage)));
  return true;
}

std::string TMyCartoonThread::GetImageUrl(const std::string& pattern, const std::string& page_url) {
  return Site.GetImageUrl(pattern, page_url);
}
