/*
 * Runs a fixed pool of worker threads that fetch the pages of a sliding window through the
 * caller's fetch function, in the order given. SetPage and SetLead build an ordered page list and
 * pass it to SetWindow. Under one mutex, SetWindow rebuilds the window set, the queue and the page
 * states, and cancels running fetches that fall outside. Each worker in Run takes the front of the
 * queue, fetches without the lock, and stores the result only if running_ still holds that fetch's
 * id. Wait and WaitIdle sleep on done_, which is notified whenever a page settles, the window
 * moves or a callback ends.
 */
#include "reading/prefetch.h"

#include <algorithm>

// Example: current 5, page_count 8, pages_ahead 4 gives 5, 6, 4, 7, because 8 and 9 are not below
// 8.
std::vector<int> PrefetchOrder(int current, int page_count, int pages_ahead) {
  std::vector<int> order;
  // A page count of zero or less gives an empty order, which SetWindow turns into an empty window
  // that cancels everything.
  if (page_count <= 0) return order;
  current = std::clamp(current, 0, page_count - 1);
  pages_ahead = std::clamp(pages_ahead, kMinPrefetchPages, kMaxPrefetchPages);
  order.push_back(current);
  for (int step = 1; step <= pages_ahead; ++step) {
    if (current + step < page_count) order.push_back(current + step);
    // The page behind is added once, right after the next page, and not at all on page 0.
    if (step == 1 && current > 0) order.push_back(current - 1);
  }
  return order;
}

TPrefetcher::TPrefetcher(FetchFunction fetch, int pages_ahead, int connections, PageReady ready)
    : fetch_(std::move(fetch)),
      ready_(std::move(ready)),
      pages_ahead_(std::clamp(pages_ahead, kMinPrefetchPages, kMaxPrefetchPages)) {
  const int n = std::clamp(connections, kMinPrefetchConnections, kMaxPrefetchConnections);
  // The threads start in the body, after every member is built, since Run uses mutex_, queue_ and
  // fetch_ at once.
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
}

TPrefetcher::~TPrefetcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    // Emptying running_ means a fetch that returns later finds no entry, so its result is not
    // stored.
    for (auto& [page, f] : running_) f.stop.request_stop();
    running_.clear();
  }
  // work_ lets idle workers see stopping_ and return; done_ releases Wait and WaitIdle callers,
  // whose predicates accept stopping_.
  work_.notify_all();
  done_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TPrefetcher::SetPage(int current, int page_count) { SetWindow(PrefetchOrder(current, page_count, pages_ahead_)); }

void TPrefetcher::SetLead(int pages, int page_count) {
  std::vector<int> order;
  // Example: pages 3 of page_count 10 gives 0, 1, 2; pages of 0 or less gives an empty window.
  for (int page = 0; page < std::min(pages, page_count); ++page) order.push_back(page);
  SetWindow(order);
}

void TPrefetcher::SetWindow(const std::vector<int>& order) {
  {
    std::lock_guard lock(mutex_);
    window_ = std::set<int>(order.begin(), order.end());
    for (auto it = running_.begin(); it != running_.end();) {
      if (window_.count(it->first)) {
        ++it;
        continue;
      }
      it->second.stop.request_stop();  // its result will be dropped
      // Removing the entry is what drops the result: Run stores a result only while the page's
      // entry still carries that fetch's id.
      it = running_.erase(it);
    }
    // Pages outside the new window lose their stored entry; bytes already handed out by Get live
    // on in their shared_ptr.
    std::erase_if(pages_, [&](const auto& p) { return !window_.count(p.first); });
    // The queue follows the window's order, so the shown page leads it.
    queue_.clear();
    for (int page : order) {
      Page& p = pages_[page];
      // Done pages keep their bytes, and a page whose fetch is still wanted is not queued twice;
      // any other state, Failed included, is reset to Queued.
      if (p.state == State::Done || (p.state == State::Running && running_.count(page))) continue;
      p = Page{State::Queued, nullptr, {}};
      queue_.push_back(page);
    }
  }
  work_.notify_all();
  // done_ is woken too, because a page that left the window now counts as settled for Wait.
  done_.notify_all();
}

TPrefetcher::Page TPrefetcher::Get(int page) const {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(page);
  // A page outside the window comes back as a default Page: state None, no bytes.
  return it == pages_.end() ? Page{} : it->second;
}

bool TPrefetcher::Settled(int page) const {
  auto it = pages_.find(page);
  // A page missing from pages_ counts as settled, so a waiter on a page that left the window is
  // released.
  return it == pages_.end() || it->second.state == State::Done || it->second.state == State::Failed;
}

bool TPrefetcher::Wait(int page, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, limit, [&] { return stopping_ || Settled(page); });
}

bool TPrefetcher::WaitIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, limit, [&] {
    // telling_ at zero also demands that every `after` and ready_ call has returned, not only that
    // every result is stored.
    return stopping_ ||
           (telling_ == 0 && std::all_of(window_.begin(), window_.end(), [&](int page) { return Settled(page); }));
  });
}

void TPrefetcher::Run() {
  for (;;) {
    int page;
    Fetch fetch;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // stopping_ wins over a non-empty queue, so queued pages are abandoned on shutdown.
      if (stopping_) return;
      page = queue_.front();
      queue_.pop_front();
      // Each fetch gets a new id, so a stale fetch of a page that was queued afresh cannot
      // overwrite the newer result.
      fetch.id = ++next_id_;
      running_[page] = fetch;  // shares the stop state with `fetch`
      pages_[page].state = State::Running;
    }
    Page result;
    After after;
    try {
      // The fetch runs without the lock, so other workers and SetWindow carry on meanwhile.
      Fetched fetched = fetch_(page, fetch.stop.get_token());
      result.bytes = std::make_shared<const std::string>(std::move(fetched.bytes));
      result.state = State::Done;
      after = std::move(fetched.after);
    } catch (const std::exception& e) {
      result.state = State::Failed;
      result.error = e.what();
    } catch (...) {
      result.state = State::Failed;
    }
    const std::shared_ptr<const std::string> bytes = result.bytes;  // for `after`
    bool published;
    {
      std::lock_guard lock(mutex_);
      auto it = running_.find(page);
      // Dropped when the page left the window (or was queued afresh) meanwhile.
      published = it != running_.end() && it->second.id == fetch.id;
      if (published) {
        running_.erase(it);
        pages_[page] = std::move(result);
      }
      // telling_ rises even for a dropped result, because `after` still runs then.
      ++telling_;
    }
    // A waiter has its page before the slow work that follows.
    done_.notify_all();
    if (after) {
      try {
        // `after` is set only on success, so bytes is never null here.
        after(*bytes);
      } catch (...) {
        // Only the copy on disk is lost; the page itself was delivered.
      }
    }
    // ready_ is called for stored results only.
    if (published && ready_) ready_(page);
    {
      std::lock_guard lock(mutex_);
      --telling_;
    }
    done_.notify_all();
  }
}
