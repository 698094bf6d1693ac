#pragma once
// The page-fetch worker: the job loop on a thread of its own. A window builds a
// request (catalogue/request.h) on its own thread and signals; the worker takes
// it from its request box (catalogue/requestbox.h), runs it (the four jobs,
// worker_jobs.cpp), adds the records to the request's own lists and hands the
// results to the sinks, tagged with the request's number. This file is the
// thread, its mailbox and the rules façade that the site's operations keep their
// names in.
//
// Lock order (ARCHITECTURE.md, "Threads and ownership"): the worker's mutex
// before a chapter window's, a list's, the wake-up event's and the
// user-interface channel's (the viewer's results are posted under it); the
// picture buffers', a book's chapters', the shared references' and the log's
// locks are innermost. No two list locks are held at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/job.h"
#include "catalogue/records.h"
#include "catalogue/request.h"
#include "catalogue/requestbox.h"
#include "catalogue/sinks.h"
#include "catalogue/siteclient.h"
#include "platform/event.h"
#include "reading/chapterwindow.h"
#include "reading/offline.h"
#include "reading/picturebuffers.h"
#include "reading/picturecache.h"
#include "thread/basethread.h"

class TMyCartoonThread : public TBaseThread {
 public:
  // Starts the thread at once unless `create_suspended` (a suspended worker runs
  // its rules and jobs on the caller's thread only).
  explicit TMyCartoonThread(std::string site_root = kDefaultSiteRoot, bool create_suspended = false);
  ~TMyCartoonThread() override;

  // The patterns of the site's pages (GBK), as the rules know them.
  static inline const char* const kLatestItem = siterules::kLatestItem;
  static inline const char* const kLetterItem = siterules::kLetterItem;
  static inline const char* const kSearchItem = siterules::kSearchItem;
  static inline const char* const kChapterItem = siterules::kChapterItem;
  static inline const char* const kPageList = siterules::kPageList;
  static inline const char* const kPageFolder = siterules::kPageFolder;
  static inline const char* const kPageCount = siterules::kPageCount;
  static inline const char* const kAuthorCount = siterules::kAuthorCount;
  static inline const char* const kPicture = siterules::kPicture;

  TSiteClient Site;        // addresses, fetches and the page rules
  TPictureBuffers Buffers;
  std::atomic<int> PageCount{1};  // written by the listing job
  std::chrono::milliseconds ErrorPause{1000};  // after a failed job

  // Puts `request` (built on the caller's thread) in the request box, writes its
  // job fields and wakes the worker; answers the request's number. A request
  // made while a job runs is run after it; one of the same window still waiting
  // is replaced, and a running job it makes useless is stopped (TRequestBox).
  unsigned long Signal(TCartoonRequest request);
  // The same for the request that the job fields and the shared references
  // describe at this moment (RequestFromShared).
  unsigned long Signal(const TCartoonJob& fields) { return Signal(RequestFromShared(fields)); }
  // Writes the job fields without making a request.
  void SetJob(const TCartoonJob& job);
  // The job fields as last written.
  TCartoonJob Job() const;
  // Jobs run (for tests and status); a job counts once it has ended.
  int JobsRun() const { return jobs_run_; }
  // The number of the latest request signalled (0: none yet).
  unsigned long LastRequest() const;
  // No job runs and none waits (a job is counted in JobsRun before it ends).
  bool Idle() const;

  void SetMainSink(std::shared_ptr<IMainWindowSink> sink);
  // Decodes a downloaded picture on the worker's thread, right after the
  // download; the viewer installs it while it is open. It answers none for bytes
  // that are no picture: the page then fails ("图片无法解码").
  using Decoder = std::function<TDecodedPicturePtr(const std::string& bytes)>;
  void SetPictureDecoder(Decoder decoder);
  void SetViewerSink(std::shared_ptr<IViewerSink> sink);
  // How far the viewer's pages are fetched ahead and on how many connections
  // ("PrefetchPages", "PrefetchConnections"); the next page request uses them.
  void SetPrefetch(int pages_ahead, int connections);
  // The picture cache in front of every picture fetch (none: every picture
  // comes from the site). The chapter opened next uses it.
  void SetPictureCache(std::shared_ptr<TPictureCache> cache);
  std::shared_ptr<TPictureCache> PictureCache() const;
  // Chapters kept on disk (downloaded): opened from their files, pages and
  // pictures, without asking the site. The chapter opened next uses them.
  void SetOfflineChapters(std::shared_ptr<IOfflineChapters> offline);
  // The open chapter's prefetch window (none before a chapter opened).
  std::shared_ptr<TChapterWindow> Window() const;
  // The viewer is closing: a page request it made that has not started is
  // dropped, and a running one stops fetching and sends nothing more to the
  // viewer. Any thread.
  void WithdrawViewerRequests();
  // The viewer went on to another chapter: the results of its requests so far
  // no longer reach it. The pages fetched ahead into that chapter stay. Any thread.
  void SilenceViewerRequests();

  // Runs one request on the calling thread, outside the request box; raises what
  // the job raises.
  void RunJob(const TCartoonRequest& request);

  // The site page rules over the current lists, for a direct call (a job adds to
  // its request's own lists). The list operations return false only for an
  // author search that reports no books; they raise when the page client raises.
  bool GetLatestList();
  bool GetLetterList(const std::string& letter, int page);
  bool GetSearchList(const std::string& encoded_text, const std::string& search_type);
  bool GetChaptersList(const std::string& book_url);
  bool GetImagesList(const std::string& chapter_url);
  std::string GetImageUrl(const std::string& pattern, const std::string& page_url);
  // Adds a record of `record_kind` to the current lists: a book to the current
  // books list, a chapter to its opened book, a page to the chapter being read.
  int AddRecord(TRecordKind record_kind, const std::string& name, const std::string& url);
  static std::string EncodeSearchKey(const std::string& text) { return TSiteClient::EncodeSearchKey(text); }
  std::string LetterUrl(const std::string& letter, int page) const { return Site.LetterUrl(letter, page); }
  std::string SearchUrl(const std::string& encoded_text, const std::string& search_type) const {
    return Site.SearchUrl(encoded_text, search_type);
  }
  std::string DownloadImage(const std::string& url) { return Site.DownloadImage(url); }

 protected:
  void SetUp() override;
  void TearDown() override;
  void DoWork() override;
  void Pause() override;

 private:
  // The records a rule reads go to `add`; the fragments it cannot read are logged.
  static siterules::TRecordOut RecordsTo(std::function<void(const std::string&, const std::string&)> add);
  // A listing page into `out`; keeps PageCount.
  bool GetBooks(const std::string& page_url, TListSource source, const std::string& search_type,
                const siterules::TRecordOut& out);

  // The four jobs (worker_jobs.cpp).
  void Listing(const TCartoonRequest& r);
  void Chapters(const TCartoonRequest& r);
  void OpenChapter(const TCartoonRequest& r);
  void PageChange(const TCartoonRequest& r);
  // A chapter's page list (once per chapter record): from the site (and then
  // kept), or from the cache when the site fails and the chapter was read before.
  void LoadPages(TCTImagesList& images, const std::string& chapter_url);
  // The window of the request's chapter, made afresh when `fresh` (unless the
  // window that led into it from the chapter before can go on), for another
  // chapter, after a stop or when the settings changed.
  std::shared_ptr<TChapterWindow> WindowFor(const TCartoonRequest& r, bool fresh);
  // A window over `images` with the present prefetch settings and the cache.
  std::shared_ptr<TChapterWindow> NewWindow(TCTImagesList& images);  // holds mutex_
  // Whether `window` still suits the present settings.
  bool Suits(const TChapterWindow& window) const;  // holds mutex_
  // Whether the window leading into the next chapter serves `images` as they are.
  bool Leads(const std::shared_ptr<TCTImagesList>& images) const;  // holds mutex_
  // Stops the lead (if any) and answers it, for the caller to let go of once
  // the mutex is released (its threads are joined then).
  std::shared_ptr<TChapterWindow> DropLead();  // holds mutex_
  // Near the chapter's end (`page` of `count`), the pages fetched ahead reach
  // into the first pages of the chapter read next; further from it, that lead
  // is given up.
  void LeadInto(const TCartoonRequest& r, int page, int count);
  // Job 2 of a chapter read from the history: its book's chapters to the viewer.
  void BookChapters(const TCartoonRequest& r);
  // Takes `page` from the window, decodes it and stores it in `slot`.
  void FetchInto(TPictureBuffers::Slot slot, TChapterWindow& window, int page);
  // FetchInto for a neighbour of the page shown: a failure is told to the
  // viewer (NeighbourFailed) before it goes on up.
  void FetchNeighbour(const TCartoonRequest& r, TPictureBuffers::Slot slot, TChapterWindow& window, int page);
  // The neighbours of `page` the buffers hold, handed to the viewer (a spread
  // of two pages shows one of them beside the page).
  void OfferNeighbours(const TCartoonRequest& r, int page);
  // Calls `send` with the main window's sink unless a newer listing or chapters
  // request replaced this one.
  void ToMainWindow(unsigned long request, const std::function<void(IMainWindowSink&)>& send);
  // Calls `send` with the viewer's sink unless there is none or the request was
  // withdrawn; under the mutex, so a withdrawal waits for a call in progress.
  void ToViewer(unsigned long request, const std::function<void(IViewerSink&)>& send);

  platform::ManualResetEvent WakeEvent;
  // Outermost of the catalogue's locks: a chapter window's, a list's, the event's
  // and the user-interface channel's may be taken under it, never the reverse.
  mutable std::mutex mutex_;
  std::condition_variable pause_cv_;  // the error pause, under mutex_
  TRequestBox box_;                   // mutex_
  TCartoonJob fields_;                // mutex_: the job fields as last written
  std::atomic<int> jobs_run_{0};
  std::shared_ptr<IMainWindowSink> main_sink_;              // mutex_
  std::shared_ptr<IViewerSink> viewer_sink_;                // mutex_
  Decoder decoder_;                                         // mutex_
  int prefetch_pages_ = kDefaultPrefetchPages;              // mutex_
  int prefetch_connections_ = kDefaultPrefetchConnections;  // mutex_
  std::shared_ptr<TPictureCache> cache_;                    // mutex_
  std::shared_ptr<IOfflineChapters> offline_;               // mutex_
  std::shared_ptr<TChapterWindow> window_;                  // mutex_; replaced by the worker thread only
  std::weak_ptr<TCTImagesList> window_images_;              // the pages window_ was made for
  std::shared_ptr<TChapterWindow> lead_;                    // mutex_: the next chapter's first pages
  std::weak_ptr<TCTImagesList> lead_images_;                // the pages lead_ was made for
  std::weak_ptr<TCTImagesList> lead_failed_;                // mutex_: whose page list failed to lead
};
