#pragma once
// A way back to a window on the user-interface thread that other threads may use
// while the window lives, and that the window cuts before it goes: a post after
// Close does nothing, and Close waits for a post in progress.
#include <QObject>
#include <functional>
#include <mutex>

class TUiChannel {
 public:
  explicit TUiChannel(QObject* target) : target_(target) {}
  // Any thread: queues `fn` to run on the target's thread.
  void Post(std::function<void()> fn);
  // The target's thread, before the target is destroyed.
  void Close();

 private:
  std::mutex mutex_;
  QObject* target_;
};
