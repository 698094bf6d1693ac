#pragma once
// The check for new chapters: every favourite's chapter list, one book at a
// time and politely. Requests start at least `DelayMs` apart; a 429 (or a 503
// with "Retry-After") is waited out as the site asks before the same book is
// asked again, and a second one in a row ends the round, naming the books not
// checked. A book that fails is reported and the round goes on. The check runs
// through a site client of its own, never through the page-fetch worker.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/siteclient.h"
#include "common/datetime.h"
#include "userdata/chaptermarks.h"

inline constexpr int kDefaultFavoritesCheckDelay = 1000;   // ms, "FavoritesCheckDelay"
inline constexpr int kMaxFavoritesCheckDelay = 600000;
inline constexpr int kDefaultFavoritesCheckMinutes = 60;   // "FavoritesCheckMinutes", 0: only by command

struct TCheckPacing {
  int DelayMs = kDefaultFavoritesCheckDelay;
  // A 429 without "Retry-After" is waited out this long.
  int DefaultRetryAfterMs = 60000;
  // A site that asks for a longer pause ends the round instead.
  int MaxRetryAfterSeconds = 600;
};

// A favourite to check (GBK).
struct TFavoriteTarget {
  std::string Name, Url;
};

// One book's outcome.
struct TCheckedBook {
  int Index = 0;  // in the round's list
  std::string Name, Url;
  std::vector<TChapterRef> Chapters;  // in the site's order; empty on failure
  std::string Error;                  // why it failed (GBK); empty when checked
};

struct TRoundEnd {
  int Total = 0, Checked = 0, Failed = 0;
  bool Stopped = false;         // ended by Stop
  std::string Reason;           // why the round ended early (GBK), empty otherwise
  std::vector<int> NotChecked;  // the books not reached, by index
};

// Called on the checking thread.
class IFavoritesCheckSink {
 public:
  virtual ~IFavoritesCheckSink() = default;
  virtual void Progress(int done, int total) = 0;
  virtual void Book(const TCheckedBook& book) = 0;
  virtual void Ended(const TRoundEnd& end) = 0;
};

// Seconds to wait that a "Retry-After" value asks for: delay seconds, or an
// HTTP date (against `now_utc`, 0 once past); none when the value is neither.
std::optional<long long> RetryAfterSeconds(const std::string& value, TDateTime now_utc);

// One round on the calling thread.
class TFavoritesCheck {
 public:
  explicit TFavoritesCheck(std::string site_root = kDefaultSiteRoot, TCheckPacing pacing = {});
  TFavoritesCheck(const TFavoritesCheck&) = delete;
  TFavoritesCheck& operator=(const TFavoritesCheck&) = delete;

  // Checks the books in order and tells the sink; returns once Ended was told.
  void Run(const std::vector<TFavoriteTarget>& books, IFavoritesCheckSink& sink);
  // Ends a round in progress at once (any thread), and every later one until Resume.
  void Stop();
  void Resume();

 private:
  enum class Outcome { Checked, Failed, Throttled, Stopped };
  Outcome CheckBook(const TFavoriteTarget& book, TCheckedBook& result, std::chrono::milliseconds& pause);
  // Waits until `until`; false when stopped meanwhile.
  bool WaitUntil(std::chrono::steady_clock::time_point until);

  TSiteClient site_;
  TCheckPacing pacing_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point next_request_{};
};

// The round on a thread of its own (the main window's). A round at a time:
// Start refuses while one runs.
class TFavoritesChecker {
 public:
  explicit TFavoritesChecker(std::string site_root, TCheckPacing pacing = {});
  ~TFavoritesChecker();  // stops the round and joins

  bool Start(std::vector<TFavoriteTarget> books, std::shared_ptr<IFavoritesCheckSink> sink);
  bool Running() const;
  void Stop();

 private:
  std::unique_ptr<TFavoritesCheck> check_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};
