#pragma once
// The page-fetch worker: the job loop on a thread of its own. Windows write a job
// request and signal; the worker fixes the job's target when the job starts,
// fetches through the site client, adds the records to that target and hands the
// results to the sinks, tagged with the request's number.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/chapterwindow.h"
#include "catalogue/job.h"
#include "catalogue/picturebuffers.h"
#include "catalogue/picturecache.h"
#include "catalogue/records.h"
#include "catalogue/siteclient.h"
#include "catalogue/sinks.h"
#include "platform/event.h"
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

  // Sets the job fields and wakes the worker; answers the request's number. A
  // request made while a job runs is run after it (the latest request wins).
  unsigned long Signal(const TCartoonJob& job);
  // Wakes the worker to run the last job again.
  unsigned long Signal();
  // Sets the job fields without waking the worker (for the next Signal()); a
  // request already signalled keeps the fields it was made with.
  void SetJob(const TCartoonJob& job);
  TCartoonJob Job() const;
  // Jobs run (for tests and status).
  int JobsRun() const { return jobs_run_; }

  void SetMainSink(std::shared_ptr<IMainWindowSink> sink);
  // Decodes a downloaded picture on the worker's thread, right after the
  // download; the viewer installs it while it is open.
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
  // The open chapter's prefetch window (none before a chapter opened).
  std::shared_ptr<TChapterWindow> Window() const;
  // The viewer is closing: a page request it made that has not started is
  // dropped (and not run later under other fields), and a running one stops
  // fetching and sends nothing more to the viewer. Any thread.
  void WithdrawViewerRequests();

  // Runs one job on the calling thread; raises what the job raises.
  void RunJob(const TCartoonJob& job);

  // The site page rules over the current lists (a job uses its own target).
  // The list operations return false only for an author search that reports no
  // books; they raise when the page client raises.
  bool GetLatestList();
  bool GetLetterList(const std::string& letter, int page);
  bool GetSearchList(const std::string& encoded_text, const std::string& search_type);
  bool GetChaptersList(const std::string& book_url);
  bool GetImagesList(const std::string& chapter_url);
  std::string GetImageUrl(const std::string& pattern, const std::string& page_url);
  // Adds a record of `record_kind` to the running job's target.
  int AddRecord(TRecordKind record_kind, const std::string& name, const std::string& url);
  static std::string EncodeSearchKey(const std::string& text) { return TSiteClient::EncodeSearchKey(text); }
  std::string LetterUrl(const std::string& letter, int page) const { return Site.LetterUrl(letter, page); }
  std::string SearchUrl(const std::string& encoded_text, const std::string& search_type) const {
    return Site.SearchUrl(encoded_text, search_type);
  }
  std::string DownloadImage(const std::string& url) { return Site.DownloadImage(url); }
  // GetImageUrl of page i of the images list, then DownloadImage.
  std::string LoadPicture(TCTImagesList& images, int i);

 protected:
  void SetUp() override;
  void TearDown() override;
  void DoWork() override;
  void Pause() override;

 private:
  // What a job works on, fixed when it starts: the lists it fills stay alive
  // until it ends, whatever the windows do with the current lists meanwhile.
  struct Target {
    std::shared_ptr<TCTBooksList> books;        // listing: the books
    std::shared_ptr<TCTChaptersList> chapters;  // chapters: the opened book's list
    std::shared_ptr<TCTImagesList> images;      // open chapter / page change: its pages
    std::string address;                        // the book's or the chapter's address
  };
  Target TargetOf(const TCartoonJob& job) const;
  siterules::TRecordOut RecordsTo(TRecordKind kind);
  bool GetBooks(const std::string& page_url, TListSource source, const std::string& search_type);
  void RunJob(const TCartoonJob& job, unsigned long request);
  void Listing(const TCartoonJob& job, unsigned long request);
  void Chapters(unsigned long request);
  void OpenChapter(unsigned long request);
  void PageChange(const TCartoonJob& job, unsigned long request);
  // The page list of job 2: from the site (and then kept), or from the cache
  // when the site fails and the chapter was read before.
  void LoadPages(const Target& target);
  // The window of the target's chapter, made afresh when `fresh`, for another
  // chapter, after a stop or when the settings changed.
  std::shared_ptr<TChapterWindow> WindowFor(const Target& target, bool fresh);
  void FetchInto(TPictureBuffers::Slot slot, TChapterWindow& window, int page);
  // Calls `send` with the main window's sink unless a newer request replaced
  // this one.
  void ToMainWindow(unsigned long request, const std::function<void(IMainWindowSink&)>& send);
  // Calls `send` with the viewer's sink unless there is none or the request was
  // withdrawn; the viewer cannot withdraw while a call is in progress.
  void ToViewer(unsigned long request, const std::function<void(IViewerSink&)>& send);
  bool ViewerHasImageControl(unsigned long request);

  platform::ManualResetEvent WakeEvent;
  Target target_;  // the running job's; worker thread only
  mutable std::mutex job_mutex_;
  TCartoonJob job_;
  unsigned long generation_ = 0;  // the number of the latest request
  unsigned long taken_ = 0;       // the last request a job was started for (or withdrawn)
  // The fields of the latest request as they were when it was signalled: the job
  // runs with them, whatever SetJob writes before the worker takes it.
  TCartoonJob signalled_;
  bool running_viewer_job_ = false;      // a job 2 or 3 is running
  std::atomic<int> jobs_run_{0};
  std::shared_ptr<IMainWindowSink> main_sink_;
  Decoder decoder_;
  std::mutex viewer_mutex_;
  std::shared_ptr<IViewerSink> viewer_sink_;
  unsigned long viewer_cutoff_ = 0;  // requests up to this one send nothing to the viewer
  int prefetch_pages_ = kDefaultPrefetchPages;              // job_mutex_
  int prefetch_connections_ = kDefaultPrefetchConnections;  // job_mutex_
  std::shared_ptr<TPictureCache> cache_;                    // job_mutex_
  std::shared_ptr<TChapterWindow> window_;                  // job_mutex_; replaced by the worker thread only
  std::weak_ptr<TCTImagesList> window_images_;              // the list window_ was made for
  std::mutex pause_mutex_;
  std::condition_variable pause_cv_;
};
