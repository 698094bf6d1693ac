#pragma once
// A flag that another thread raises to end a request at once. While raised, its
// descriptor is readable, so a wait on a socket can poll both and wake on either.
#include <atomic>
#include <mutex>

class TAbortSignal {
 public:
  TAbortSignal();
  ~TAbortSignal();
  TAbortSignal(const TAbortSignal&) = delete;
  TAbortSignal& operator=(const TAbortSignal&) = delete;

  void Raise();
  void Reset();
  bool Raised() const { return raised_.load(std::memory_order_acquire); }
  // Readable while raised; -1 when the descriptor could not be created (waits
  // then only see the flag between their steps).
  int Descriptor() const { return fd_; }

 private:
  std::mutex mutex_;  // keeps the flag and the descriptor's counter in step
  std::atomic<bool> raised_{false};
  int fd_ = -1;
};
