#pragma once
// Host-name lookups that stand in for the system's while the object lives, so
// that no test ever asks a resolver beyond the machine. Header-only: they need
// the HTTP library, which the support library does not link.
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "http/dnscache.h"

namespace testsupport {

// Every name not cached is unknown, answered at once.
class UnknownNames {
 public:
  UnknownNames() : previous_(DnsCache().SetLookup([](const std::string&) { return std::optional<uint32_t>(); })) {}
  ~UnknownNames() { DnsCache().SetLookup(previous_); }
  UnknownNames(const UnknownNames&) = delete;
  UnknownNames& operator=(const UnknownNames&) = delete;

 private:
  TDnsCache::Lookup previous_;
};

// Counts its calls and answers 127.0.0.1 for every name, but only once the test
// lets it go, like a resolver that does not answer.
class HeldLookup {
 public:
  // `bound`: how long a call holds at most, so that a test whose stop does not
  // work fails instead of hanging.
  explicit HeldLookup(std::chrono::milliseconds bound = std::chrono::seconds(20)) : bound_(bound) {
    previous_ = DnsCache().SetLookup([this](const std::string&) -> std::optional<uint32_t> {
      std::unique_lock lock(mutex_);
      ++calls_;
      ++inside_;
      changed_.notify_all();
      changed_.wait_for(lock, bound_, [&] { return released_; });
      --inside_;
      changed_.notify_all();
      return inet_addr("127.0.0.1");
    });
  }
  // Lets every call go and waits until none is inside before the system's
  // lookup is back.
  ~HeldLookup() {
    Release();
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 2 * bound_, [&] { return inside_ == 0; });
    }
    DnsCache().SetLookup(previous_);
  }
  HeldLookup(const HeldLookup&) = delete;
  HeldLookup& operator=(const HeldLookup&) = delete;

  // Until `n` calls have begun.
  bool WaitCalls(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const std::chrono::milliseconds bound_;
  TDnsCache::Lookup previous_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0, inside_ = 0;
  bool released_ = false;
};

}  // namespace testsupport
