#pragma once
// The download queue: chapters waiting, running, paused, failed or done, kept in
// "Downloads/queue" (written atomically after every change of state, so it
// survives a kill) and run one chapter after another on a thread of its own. A
// chapter that was running when the program went runs again at the next start
// and fetches only what its part lacks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "downloads/chapterdownload.h"
#include "downloads/downloadplaces.h"

namespace downloads {

enum class TQueueState {
  Waiting,  // to run (again); a message says why when it waits for room on the disk
  Running,
  Paused,
  Done,
  Failed,   // a page or the page list failed after its retries: "重试" runs it again
};

struct TQueueEntry {
  int Id = 0;  // names the entry while the program runs
  TQueueState State = TQueueState::Waiting;
  std::string BookName, BookUrl, ChapterName, ChapterUrl;  // GBK
  std::string File;  // relative to the download folder, UTF-8
  TDownloadFormat Format = TDownloadFormat::Cbz;
  int Done = 0, Total = 0;  // pages
  uint64_t Bytes = 0;
  std::string Message;  // GBK: why it failed or waits
};

class TDownloadQueue {
 public:
  // `file` is the queue's file; nothing runs before Start.
  TDownloadQueue(std::string file, TDownloadPlaces places, TDownloadSettings settings);
  ~TDownloadQueue();  // stops the chapter running (its part stays) and joins
  TDownloadQueue(const TDownloadQueue&) = delete;
  TDownloadQueue& operator=(const TDownloadQueue&) = delete;

  // Told after every change (state or progress), on whichever thread made it,
  // with no lock held. Set before Start.
  std::function<void()> Changed;
  // How long a chapter that found the disk full waits before it tries again.
  std::chrono::milliseconds NoSpaceWait{60000};

  // Reads the queue's file (an entry left running is waiting again). A file that
  // cannot be read is kept as "queue.broken" and the queue starts empty.
  void Load();
  void Start();

  // Queues the chapters (name, address) of a book; a chapter queued already is
  // left as it is (one that failed runs again). Answers how many were added.
  int Add(const std::string& book_name, const std::string& book_url,
          const std::vector<std::pair<std::string, std::string>>& chapters);
  void Pause(int id);
  void Resume(int id);   // a paused chapter, or one waiting for room, runs again
  void Retry(int id);    // a failed chapter runs again
  // Takes the chapter off the queue; one not done loses its part.
  void Cancel(int id);

  std::vector<TQueueEntry> Entries() const;
  const TDownloadPlaces& Places() const { return places_; }
  // The path of an entry's file or folder.
  std::string PathOf(const TQueueEntry& e) const { return places_.Folder + e.File; }

 private:
  void Run(std::stop_token stop);
  void Save();                    // under mutex_
  void Notify();
  TQueueEntry* Find(int id);      // under mutex_
  TChapterTask TaskOf(const TQueueEntry& e) const;

  const std::string file_;
  const TDownloadPlaces places_;
  const TDownloadSettings settings_;
  mutable std::mutex mutex_;  // the entries and the running chapter's stop
  std::condition_variable_any wake_;
  std::vector<TQueueEntry> entries_;
  std::map<int, std::chrono::steady_clock::time_point> not_before_;  // chapters waiting for room, by id
  int next_id_ = 1;
  unsigned changes_ = 0;  // grows with every change that may give the runner work
  int running_ = 0;                // the id of the chapter running, 0 for none
  std::stop_source running_stop_;  // pauses or cancels it
  bool cancel_running_ = false;
  std::jthread thread_;  // last: joined before the rest goes
};

// The queue's file, and back ("QuillvexDownloads 1" then a line per entry,
// TAB between fields, UTF-8). Reading skips lines it cannot read.
std::string QueueText(const std::vector<TQueueEntry>& entries);
bool ParseQueue(const std::string& text, std::vector<TQueueEntry>& entries);

}  // namespace downloads
