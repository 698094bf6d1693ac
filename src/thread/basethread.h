#pragma once
// The worker-thread base: set-up, work and a guaranteed tear-down, plus a way to
// show an exception on the user-interface thread; and the guarded pointer list.
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "common/exception.h"

class TBaseThread {
 public:
  // Shows an exception's message on the user-interface thread and returns when it
  // has been shown. The window layer installs it; without one nothing is shown.
  using ExceptionReporter = std::function<void(const std::string& message)>;
  static void SetExceptionReporter(ExceptionReporter reporter);

  TBaseThread() = default;
  virtual ~TBaseThread();
  TBaseThread(const TBaseThread&) = delete;
  TBaseThread& operator=(const TBaseThread&) = delete;

  // Starts Execute on a thread of its own (a derived class calls it once it is
  // fully built, which stands for creating the thread not suspended).
  void Start();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Waits for Execute to end (safe to call more than once, and from the thread's
  // owner only).
  void WaitFor();
  bool Running() const { return running_; }

  // To be called from an exception handler inside the thread.
  void HandleException(const std::exception& e);

 protected:
  // Runs SetUp, then DoWork, then TearDown however DoWork ends.
  void Execute();
  virtual void SetUp() = 0;
  virtual void TearDown() = 0;
  virtual void DoWork() = 0;
  virtual void Pause() = 0;

 private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
  const std::exception* current_ = nullptr;  // the exception being reported
};

// A list guarded by a re-entrant lock. Derived lists own their items, take the
// lock in their own operations and free their items under the lock when they are
// destroyed (ClearUnderLock from their destructor).
class TBaseThreadList {
 public:
  virtual ~TBaseThreadList() = default;
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  // BasicLockable, for std::lock_guard.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mutex_;
};
