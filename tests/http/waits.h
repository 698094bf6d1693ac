#pragma once
// Waiting in tests on events and conditions, each with a generous bound, never
// on a fixed time.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace httptest {

// Polls a condition that gives no notice of its own (kernel state, a socket's
// queue) until it holds; false when the bound passes first.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A one-shot flag that a server script and the test hand over to each other.
class Latch {
 public:
  void Set() {
    std::lock_guard lock(m_);
    set_ = true;
    cv_.notify_all();
  }
  bool Wait(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, bound, [&] { return set_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace httptest
