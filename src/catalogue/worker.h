#pragma once
// The page-fetch worker: every network job of the catalogue runs on its thread.
// Windows write a job request and signal; the worker runs the job with the site
// page rules, fills the catalogue lists and hands the results to the sinks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/picturebuffers.h"
#include "catalogue/records.h"
#include "catalogue/sinks.h"
#include "thread/basethread.h"
#include "http/transaction.h"
#include "platform/event.h"

inline constexpr char kDefaultSiteRoot[] = "http://127.0.0.1:18080";

// The job fields, written together by a window and read by the worker when the
// job starts.
struct TCartoonJob {
  int JobKind = 0;        // 0 book listing, 1 chapters, 2 open a chapter, 3 page change
  int PrefetchLevel = 3;  // job 3: 3 current+next+previous, 2 next+previous, 1 previous
  int ListSource = 0;     // job 0: 0 latest, 1 letter index, 2 search
  int PageIndex = 1;      // job 0: listing page, from 1
  std::string SearchKey;  // job 0: letter or search text (GBK)
  std::string SearchType = "name";  // "name" or "author"
};

class TMyCartoonThread : public TBaseThread {
 public:
  // The patterns of the site's pages (GBK).
  static const char* const kLatestItem;
  static const char* const kLetterItem;
  static const char* const kSearchItem;
  static const char* const kChapterItem;
  static const char* const kPageList;
  static const char* const kPageFolder;
  static const char* const kPageCount;
  static const char* const kAuthorCount;
  static const char* const kPicture;

  // Starts the thread at once unless `create_suspended` (a suspended worker runs
  // its rules and jobs on the caller's thread, as the command-line client does).
  explicit TMyCartoonThread(std::string site_root = kDefaultSiteRoot, bool create_suspended = false);
  ~TMyCartoonThread() override;

  std::string SiteRoot;
  TMyHttp Http;            // every picture download; cookies persist between them
  TPictureBuffers Buffers;
  std::atomic<int> PageCount{1};  // written by job 0
  std::chrono::milliseconds ErrorPause{1000};  // after a failed job
  int PageRetryCount = 3;  // attempts of each page fetch

  // Sets the job fields and wakes the worker. A request made while a job runs is
  // run after it (the latest request wins).
  void Signal(const TCartoonJob& job);
  // Wakes the worker to run the last job again.
  void Signal();
  // Sets the job fields without waking the worker.
  void SetJob(const TCartoonJob& job);
  TCartoonJob Job() const;
  // Jobs run (for tests and status).
  int JobsRun() const { return jobs_run_; }

  void SetMainSink(IMainWindowSink* sink);
  // Decodes a downloaded picture on the worker's thread, right after the
  // download; the viewer installs it while it is open.
  using Decoder = std::function<std::shared_ptr<const void>(const std::string& bytes)>;
  void SetPictureDecoder(Decoder decoder);
  void SetViewerSink(std::shared_ptr<IViewerSink> sink);
  // The viewer is closing: a page request it made that has not started is
  // dropped (and not run later under other fields), and a running one sends
  // nothing more to the viewer. Any thread.
  void WithdrawViewerRequests();

  // Runs one job on the calling thread; raises what the job raises.
  void RunJob(const TCartoonJob& job);
  void RunJob(const TCartoonJob& job, unsigned long request);

  // The site page rules. The list operations return false only for an author
  // search that reports no books; they raise when the page client raises.
  bool GetLatestList();
  bool GetLetterList(const std::string& letter, int page);
  bool GetSearchList(const std::string& encoded_text, const std::string& search_type);
  bool GetChaptersList(const std::string& book_url);
  bool GetImagesList(const std::string& chapter_url);
  std::string GetImageUrl(const std::string& pattern, const std::string& page_url);
  int AddRecord(int record_kind, const std::string& name, const std::string& url);
  static std::string EncodeSearchKey(const std::string& text);
  std::string LetterUrl(const std::string& letter, int page) const;
  std::string SearchUrl(const std::string& encoded_text, const std::string& search_type) const;

  // The response body of a picture address.
  std::string DownloadImage(const std::string& url);
  // GetImageUrl of page i of the images list, then DownloadImage.
  std::string LoadPicture(TCTImagesList& images, int i);

 protected:
  void SetUp() override;
  void TearDown() override;
  void DoWork() override;
  void Pause() override;

 private:
  bool ParseList(const std::string& pattern, const std::string& page_url, int record_kind);
  void Job0(const TCartoonJob& job);
  void Job1();
  void Job2(unsigned long request);
  void Job3(const TCartoonJob& job, unsigned long request);
  // Calls `send` with the viewer's sink unless there is none or the request was
  // withdrawn; the viewer cannot withdraw while a call is in progress.
  void ToViewer(unsigned long request, const std::function<void(IViewerSink&)>& send);
  bool ViewerHasImageControl(unsigned long request);
  void FetchInto(TPictureBuffers::Slot slot, TCTImagesList& images, int page);

  // The lists of the running job (taken when it starts), else the current ones.
  std::shared_ptr<TCTBooksList> Books() const;
  std::shared_ptr<TCTChaptersList> Chapters() const;

  platform::ManualResetEvent WakeEvent;
  std::shared_ptr<TCTBooksList> job_books_;
  std::shared_ptr<TCTChaptersList> job_chapters_;
  mutable std::mutex job_mutex_;
  TCartoonJob job_;
  unsigned long generation_ = 0;  // bumped by every signal
  unsigned long taken_ = 0;       // the last request a job was started for (or withdrawn)
  unsigned long running_request_ = 0;  // the request of the job being run
  std::atomic<int> jobs_run_{0};
  TCartoonJob running_;           // the fields of the job being run
  IMainWindowSink* main_sink_ = nullptr;
  std::mutex viewer_mutex_;
  std::shared_ptr<IViewerSink> viewer_sink_;
  unsigned long viewer_cutoff_ = 0;  // requests up to this one send nothing to the viewer
  Decoder decoder_;
  std::mutex pause_mutex_;
  std::condition_variable pause_cv_;
};
