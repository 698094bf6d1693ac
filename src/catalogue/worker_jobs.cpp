// The worker's four jobs. Each runs exactly the request it was given: the lists
// it fills and the records it reads are the request's, and stay alive until it
// ends whatever the windows do meanwhile.
#include <algorithm>

#include "catalogue/sitepictures.h"
#include "catalogue/worker.h"
#include "common/exception.h"
#include "common/log.h"
#include "reading/picturesource.h"

void TMyCartoonThread::RunJob(const TCartoonRequest& r) {
  struct Count {
    std::atomic<int>& jobs;
    ~Count() { ++jobs; }
  } count{jobs_run_};
  try {
    switch (r.JobKind) {
      case jkListing:
        Listing(r);
        break;
      case jkChapters:
        Chapters(r);
        break;
      case jkOpenChapter:
        OpenChapter(r);
        break;
      case jkPageChange:
        PageChange(r);
        break;
    }
  } catch (const std::exception& e) {
    if (r.JobKind == jkListing || r.JobKind == jkChapters)
      ToMainWindow(r.Number, [&](IMainWindowSink& s) { s.ListJobFailed(r.Number, e.what()); });
    throw;
  }
}

// Job 0: the books go into the request's list, which the window replaced by a new
// empty one when it asked (a refresh too: the list shown is never cleared).
void TMyCartoonThread::Listing(const TCartoonRequest& r) {
  const std::shared_ptr<TCTBooksList> books = r.Books;
  if (!books) throw Exception("没有书目列表");
  // The favourites are the user's own list: a listing never clears or fills it.
  if (books->Stored) throw Exception("收藏夹不能用于书目列表");
  books->Clear();
  GetBooks(Site.ListingUrl(r), r.ListSource, r.SearchType,
           RecordsTo([&books](const std::string& name, const std::string& url) { books->Add(name, url); }));
  TEntriesSnapshot entries;
  TCTBooksList::FillPageNumbers(entries, PageCount);
  TRowsSnapshot rows;
  books->FillListView(rows);
  ToMainWindow(r.Number, [&](IMainWindowSink& s) {
    s.PageNumbersFilled(r.Number, entries, r.PageIndex - 1);
    s.BooksListFilled(r.Number, rows);
  });
}

// Job 1: the chapters go into a new list that replaces the book's at the end.
// Opening a book again while its chapters load therefore lists each chapter
// once, and a list on screen is never emptied under its reader. They are sent
// also for a book deleted from its list meanwhile: the window that asked holds
// the book and shows them as its own, and a request always gets an answer.
void TMyCartoonThread::Chapters(const TCartoonRequest& r) {
  if (!r.Book) throw Exception("没有打开的漫画");
  auto chapters = std::make_shared<TCTChaptersList>();
  Site.GetChapters(r.Address,
                   RecordsTo([&chapters](const std::string& name, const std::string& url) { chapters->Add(name, url); }));
  TRowsSnapshot rows;
  chapters->FillListView(rows);  // while the list is still the job's alone
  // Kept, so that a chapter of it read from the history goes on while the site is away.
  if (auto cache = PictureCache(); cache && chapters->Count() > 0)
    cache->StoreChapterList(r.Address, CachedChaptersOf(*chapters));
  r.Book->SetChapters(chapters);
  ToMainWindow(r.Number, [&](IMainWindowSink& s) { s.ChaptersListFilled(r.Number, rows); });
}

void TMyCartoonThread::LoadPages(TCTImagesList& images, const std::string& chapter_url) {
  std::shared_ptr<IOfflineChapters> offline;
  {
    std::lock_guard lock(mutex_);
    offline = offline_;
  }
  // Downloaded: its pages are those of its file, whatever the site does. The
  // list is replaced under its lock, so a reader sees the old one or the new.
  if (const auto kept = offline ? offline->PageAddresses(chapter_url) : std::vector<std::string>(); !kept.empty()) {
    std::lock_guard guard(images);
    if (images.Count() != static_cast<int>(kept.size()) || images.Items(0)->ImageUrl() != kept[0]) {
      images.Clear();
      for (size_t i = 0; i < kept.size(); ++i) images.Add(PageLabel(static_cast<int>(i) + 1), kept[i]);
    }
    return;
  }
  // Known: a chapter's pages are fetched once (those of a file gone are fetched again).
  if (images.Count() > 0 && !(offline && offline->Holds(images.Items(0)->ImageUrl()))) return;
  images.Clear();
  std::shared_ptr<TPictureCache> cache = PictureCache();
  auto add = [&images](const std::string& name, const std::string& url) { images.Add(name, url); };
  // Part of a list is no list: after a failure the next opening fetches it again.
  try {
    Site.GetPages(chapter_url, RecordsTo(add));
  } catch (const EAbort&) {
    images.Clear();
    throw;
  } catch (const std::exception&) {
    images.Clear();
    // Read before: the chapter opens from the cache while the site is away.
    auto pages = cache ? cache->FindPageList(chapter_url) : std::nullopt;
    if (!pages || pages->empty()) throw;
    FillImagesList(images, *pages);
    return;
  }
  if (cache && images.Count() > 0) cache->StorePageList(chapter_url, CachedPagesOf(images));
}

bool TMyCartoonThread::Suits(const TChapterWindow& window) const {
  return !window.Stopped() && window.PagesAhead() == prefetch_pages_ &&
         window.Connections() == TChapterWindow::ConnectionsFor(prefetch_pages_, prefetch_connections_);
}

std::shared_ptr<TChapterWindow> TMyCartoonThread::NewWindow(TCTImagesList& images) {
  std::vector<std::string> urls;
  for (const TCachedPage& p : CachedPagesOf(images)) urls.push_back(p.PageUrl);
  auto source = std::make_shared<TCachedPictureSource>(cache_, WithOfflinePages(offline_, MakeSitePictures));
  source->PageRetryCount = Site.PageRetryCount;
  return std::make_shared<TChapterWindow>(std::move(urls), std::move(source), prefetch_pages_,
                                          TChapterWindow::ConnectionsFor(prefetch_pages_, prefetch_connections_));
}

std::shared_ptr<TChapterWindow> TMyCartoonThread::WindowFor(const TCartoonRequest& r, bool fresh) {
  std::shared_ptr<TChapterWindow> old, old_lead;  // joined after the mutex is released, on this thread
  std::lock_guard lock(mutex_);
  // A withdrawal or a stop since the job began stopped the window there was; one
  // made now would fetch for nobody, unstopped.
  if (Terminated() || !box_.ForViewer(r.Number)) throw EAbort("已取消");
  const int count = r.Images->Count();
  if (!fresh && window_ && Suits(*window_) && window_images_.lock() == r.Images &&
      window_->PageCount() == static_cast<size_t>(count))
    return window_;
  if (window_) window_->Stop();  // its fetches end now, so the join is quick
  old = std::move(window_);
  // The chapter read next opens: the window that led into it goes on, with the
  // pages it has fetched.
  if (Leads(r.Images)) {
    window_ = std::move(lead_);
    lead_images_.reset();
  } else {
    old_lead = DropLead();
    window_ = NewWindow(*r.Images);
  }
  window_images_ = r.Images;
  return window_;
}

bool TMyCartoonThread::Leads(const std::shared_ptr<TCTImagesList>& images) const {
  return lead_ && Suits(*lead_) && lead_images_.lock() == images &&
         lead_->PageCount() == static_cast<size_t>(images->Count());
}

std::shared_ptr<TChapterWindow> TMyCartoonThread::DropLead() {
  if (lead_) lead_->Stop();
  lead_images_.reset();
  return std::move(lead_);
}

void TMyCartoonThread::LeadInto(const TCartoonRequest& r, int page, int count) {
  int ahead;
  {
    std::lock_guard lock(mutex_);
    ahead = prefetch_pages_;
  }
  // How far the window of pages ahead reaches past the last page.
  const int reach = page + ahead - (count - 1);
  std::shared_ptr<TChapterWindow> old;  // joined after the mutex is released
  if (!r.NextChapter || reach <= 0) {
    std::lock_guard lock(mutex_);
    old = DropLead();
    return;
  }
  const std::shared_ptr<TCTImagesList> images = r.NextChapter->Images;
  {
    std::lock_guard lock(mutex_);
    // A turn that waits moves on anyway and leads itself; a chapter whose page
    // list failed here is not asked for at every turn (its opening asks again).
    if (box_.ViewerWaiting() || lead_failed_.lock() == images) return;
  }
  try {
    LoadPages(*images, r.NextChapter->ChaptersUrl());
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    WriteLog(std::string("获取线程出错:") + e.what());
    std::lock_guard lock(mutex_);
    lead_failed_ = images;
    return;
  }
  std::shared_ptr<TChapterWindow> lead;
  {
    std::lock_guard lock(mutex_);
    // The viewer went (or the worker stops) since the job began: a window made
    // now would fetch for nobody, unstopped.
    if (Terminated() || !box_.ForViewer(r.Number)) return;
    if (!Leads(images)) {
      old = DropLead();
      lead_ = NewWindow(*images);
      lead_images_ = images;
    }
    lead = lead_;
  }
  lead->Lead(reach);
}

void TMyCartoonThread::BookChapters(const TCartoonRequest& r) {
  auto chapters = std::make_shared<TCTChaptersList>();
  std::shared_ptr<TPictureCache> cache = PictureCache();
  try {
    Site.GetChapters(r.BookAddress, RecordsTo([&chapters](const std::string& name, const std::string& url) {
                       chapters->Add(name, url);
                     }));
    if (cache && chapters->Count() > 0) cache->StoreChapterList(r.BookAddress, CachedChaptersOf(*chapters));
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    chapters = std::make_shared<TCTChaptersList>();
    auto kept = cache ? cache->FindChapterList(r.BookAddress) : std::nullopt;
    // Never listed here: the chapters downloaded with this one, to read on into.
    std::shared_ptr<IOfflineChapters> offline;
    {
      std::lock_guard lock(mutex_);
      offline = offline_;
    }
    const auto beside = offline && (!kept || kept->empty()) ? offline->ChaptersBeside(r.Address)
                                                            : std::vector<std::pair<std::string, std::string>>();
    if ((!kept || kept->empty()) && beside.empty()) {
      WriteLog(std::string("获取线程出错:") + e.what());
      ToViewer(r.Number, [&](IViewerSink& v) { v.BookChaptersFailed(e.what()); });
      return;
    }
    if (kept)
      for (const TCachedPage& c : *kept) chapters->Add(c.Name, c.PageUrl);
    for (const auto& [name, url] : beside) chapters->Add(name, url);
  }
  ToViewer(r.Number, [&](IViewerSink& v) { v.BookChaptersFilled(chapters); });
}

// Job 2: the chapter's page list (once per chapter record), then the page it
// opens at (the first unless asked otherwise) shown and its neighbours buffered.
void TMyCartoonThread::OpenChapter(const TCartoonRequest& r) {
  if (!r.Images) {
    const std::string message = "没有打开的章节";
    ToViewer(r.Number, [&](IViewerSink& v) { v.ChapterFailed(message); });
    throw Exception(message);
  }
  TCTImagesList& images = *r.Images;
  {
    std::lock_guard lock(mutex_);
    lead_failed_.reset();  // a chapter whose lead failed may lead again
  }
  try {
    LoadPages(images, r.Address);
  } catch (const std::exception& e) {
    ToViewer(r.Number, [&](IViewerSink& v) { v.ChapterFailed(e.what()); });
    throw;
  }

  bool open = false;
  ToViewer(r.Number, [&](IViewerSink&) { open = true; });
  if (!open) return;
  int first = 0, count = 0;
  std::shared_ptr<TChapterWindow> window;
  try {
    TEntriesSnapshot names;
    images.FillPageNames(names);
    count = static_cast<int>(names.items.size());
    first = std::clamp(r.Page, 0, std::max(count - 1, 0));
    // Before the viewer sees the names: a turn it makes at once must find the
    // first page current and no picture of the previous chapter buffered.
    images.CurrentIndex = first;
    Buffers.Clear();
    ToViewer(r.Number, [&](IViewerSink& v) { v.PageNamesFilled(names, count == 0 ? -1 : first); });
    if (count == 0) {  // nothing to show: not logged, but the viewer must stop waiting
      ToViewer(r.Number, [&](IViewerSink& v) { v.ChapterFailed("这一章没有页面"); });
      return;
    }
    // Opening (or opening again after a failure) fetches afresh, as it always did;
    // what the cache holds still costs no request.
    window = WindowFor(r, true);
    window->SetPage(first);
    try {
      FetchInto(TPictureBuffers::Current, *window, first);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      // The chapter is open; its first page failed, and "刷新" asks for it again.
      WriteLog("页面列表加载错误!");
      ToViewer(r.Number, [&](IViewerSink& v) { v.PageFailed(first, e.what()); });
      if (!r.BookAddress.empty()) BookChapters(r);
      return;
    }
    TPictureBuffer shown = Buffers.Get(TPictureBuffers::Current);
    ToViewer(r.Number, [&](IViewerSink& v) { v.ShowPicture(first, shown.bytes, shown.decoded); });
  } catch (const EAbort&) {
    throw;  // withdrawn or stopped: nothing to report
  } catch (const std::exception& e) {
    WriteLog("页面列表加载错误!");
    ToViewer(r.Number, [&](IViewerSink& v) { v.ChapterFailed(e.what()); });
    return;
  }
  // The neighbours are only buffered: a page that fails here is asked for again
  // when the reader turns to it, and the page shown stays as it is.
  try {
    if (first + 1 < count) FetchNeighbour(r, TPictureBuffers::Next, *window, first + 1);
    if (first > 0) FetchNeighbour(r, TPictureBuffers::Prior, *window, first - 1);  // opened further in
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    WriteLog("页面列表加载错误!");
  }
  OfferNeighbours(r, first);
  if (!r.BookAddress.empty()) BookChapters(r);
  LeadInto(r, first, count);
}

// Job 3: the page turned to and its neighbours, as far as the prefetch level
// asks and the buffers do not already hold them. Levels 2 and 1 mean the viewer
// showed the page from its buffer itself; at level 3 the job shows it.
void TMyCartoonThread::PageChange(const TCartoonRequest& r) {
  if (!r.Images) throw Exception("没有打开的章节");
  const int c = r.Page;
  const int count = r.Images->Count();
  if (c < 0 || c >= count) throw Exception("页面不存在");
  // "刷新": a fresh window, whose fetch of the page goes to the site.
  std::shared_ptr<TChapterWindow> window = WindowFor(r, r.Refetch);
  if (r.Refetch) window->Refetch(c);
  // The window moves first: the shown page leads its queue, the pages that fell
  // out of it stop.
  window->SetPage(c);
  if (r.PrefetchLevel > plNeighbours) {
    try {
      if (r.Refetch || !Buffers.Holds(TPictureBuffers::Current, c)) FetchInto(TPictureBuffers::Current, *window, c);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      ToViewer(r.Number, [&](IViewerSink& v) { v.PageFailed(c, e.what()); });
      throw;
    }
    TPictureBuffer current = Buffers.Get(TPictureBuffers::Current);
    // A turn the viewer made meanwhile may have moved it: then it shows its own.
    if (current.Holds(c))
      ToViewer(r.Number, [&](IViewerSink& v) { v.ShowPicture(c, current.bytes, current.decoded); });
  }
  if (r.PrefetchLevel > plPrevious && c < count - 1 && !Buffers.Holds(TPictureBuffers::Next, c + 1))
    FetchNeighbour(r, TPictureBuffers::Next, *window, c + 1);
  if (r.PrefetchLevel > 0 && c > 0 && !Buffers.Holds(TPictureBuffers::Prior, c - 1))
    FetchNeighbour(r, TPictureBuffers::Prior, *window, c - 1);
  OfferNeighbours(r, c);
  if (!r.BookAddress.empty()) BookChapters(r);  // asked for again at the chapter's end
  LeadInto(r, c, count);
}

void TMyCartoonThread::FetchNeighbour(const TCartoonRequest& r, TPictureBuffers::Slot slot, TChapterWindow& window,
                                      int page) {
  try {
    FetchInto(slot, window, page);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    ToViewer(r.Number, [&](IViewerSink& v) { v.NeighbourFailed(page, e.what()); });
    throw;
  }
}

void TMyCartoonThread::OfferNeighbours(const TCartoonRequest& r, int page) {
  for (const auto& [slot, p] : {std::pair{TPictureBuffers::Next, page + 1}, std::pair{TPictureBuffers::Prior, page - 1}}) {
    const TPictureBuffer b = Buffers.Get(slot);
    if (b.Holds(p)) ToViewer(r.Number, [&](IViewerSink& v) { v.PictureBuffered(p, b.bytes, b.decoded); });
  }
}

void TMyCartoonThread::FetchInto(TPictureBuffers::Slot slot, TChapterWindow& window, int page) {
  std::shared_ptr<const std::string> bytes = window.Take(page);
  Decoder decoder;
  {
    std::lock_guard lock(mutex_);
    decoder = decoder_;
  }
  // An empty answer (200 without a body, 202, 304) or bytes that do not decode
  // are no page: the page fails, and the window that holds them is given up so
  // that asking again fetches again.
  if (!bytes || bytes->empty()) {
    window.Stop();
    throw Exception("图片内容为空");
  }
  TDecodedPicturePtr decoded = decoder ? decoder(*bytes) : nullptr;
  if (decoder && !decoded) {
    window.Forget(page);  // not kept, or no longer: asking again fetches again
    window.Stop();
    throw Exception("图片无法解码");
  }
  Buffers.Store(slot, page, std::move(bytes), std::move(decoded));
}
