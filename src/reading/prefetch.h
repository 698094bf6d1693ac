#pragma once
// The prefetch window of the viewer: the shown page and the pages around it are
// fetched on a few threads of their own, nearest first, through a fetch function
// (the site client plugs in there). A page turn drops what fell out of the window:
// queued fetches are never started and a running fetch is asked to stop and its
// result thrown away. The shown page always goes first.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

inline constexpr int kDefaultPrefetchPages = 4;
inline constexpr int kMinPrefetchPages = 1, kMaxPrefetchPages = 32;
inline constexpr int kDefaultPrefetchConnections = 3;
inline constexpr int kMinPrefetchConnections = 1, kMaxPrefetchConnections = 8;

// The pages to fetch for the shown page `current` of `page_count`, in the order
// they are wanted: the shown page, then nearest first (+1, -1, +2, +3, ... up to
// `pages_ahead` ahead), one page behind. pages_ahead 1 gives current, next,
// previous.
std::vector<int> PrefetchOrder(int current, int page_count, int pages_ahead);

class TPrefetcher {
 public:
  // What a fetch answers: the page's bytes, and work on them that no one should
  // wait for (keeping them on disk). `after` runs on the fetch thread once the
  // bytes are published, also when the page has left the window meanwhile.
  using After = std::function<void(const std::string& bytes)>;
  struct Fetched {
    Fetched(std::string b, After then = {}) : bytes(std::move(b)), after(std::move(then)) {}
    std::string bytes;
    After after;
  };
  // Answers a page or raises; `stop` is requested when the page falls out of the
  // window (or the prefetcher ends), so a long fetch may give up early.
  using FetchFunction = std::function<Fetched(int page, std::stop_token stop)>;
  // Told on a fetch thread when a page's result (or failure) has been stored.
  using PageReady = std::function<void(int page)>;

  enum class State {
    None,     // not in the window
    Queued,   // waiting for a connection
    Running,  // being fetched
    Done,     // bytes stored
    Failed,   // the fetch raised; fetched again at the next SetPage
  };
  struct Page {
    State state = State::None;
    std::shared_ptr<const std::string> bytes;
    std::string error;  // the failure's message (GBK)
  };

  // `pages_ahead` and `connections` are clamped to their ranges.
  TPrefetcher(FetchFunction fetch, int pages_ahead, int connections, PageReady ready = {});
  // Stops at once: nothing further starts, running fetches are asked to stop and
  // their threads joined.
  ~TPrefetcher();
  TPrefetcher(const TPrefetcher&) = delete;
  TPrefetcher& operator=(const TPrefetcher&) = delete;

  // The shown page changed (or a chapter opened): fetch its window. Pages of the
  // window already fetched are kept; failed ones are tried again.
  void SetPage(int current, int page_count);
  // Only the first `pages` pages of `page_count` (the lead into a chapter read
  // next); none stops everything.
  void SetLead(int pages, int page_count);
  Page Get(int page) const;
  // Waits until the page is done or failed, or leaves the window; false when
  // `limit` passed first.
  bool Wait(int page, std::chrono::milliseconds limit) const;
  // Waits until no page of the window is queued or running, and every `after`
  // and PageReady call has returned.
  bool WaitIdle(std::chrono::milliseconds limit) const;

  int PagesAhead() const { return pages_ahead_; }
  int Connections() const { return static_cast<int>(threads_.size()); }

 private:
  struct Fetch {
    unsigned long id = 0;
    std::stop_source stop;
  };
  void Run();
  // The window becomes `order`, fetched in that order.
  void SetWindow(const std::vector<int>& order);
  bool Settled(int page) const;  // holds mutex_

  const FetchFunction fetch_;
  const PageReady ready_;
  const int pages_ahead_;
  mutable std::mutex mutex_;
  std::condition_variable work_;           // a page was queued, or stopping
  mutable std::condition_variable done_;   // a page settled, or the window moved
  bool stopping_ = false;
  std::set<int> window_;
  std::deque<int> queue_;
  std::map<int, Page> pages_;      // the window's pages
  std::map<int, Fetch> running_;   // fetches whose result is still wanted
  unsigned long next_id_ = 0;
  int telling_ = 0;  // `after` and PageReady calls under way; WaitIdle waits for them
  std::vector<std::thread> threads_;
};
