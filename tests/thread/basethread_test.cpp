#include "thread/basethread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class Worker : public TBaseThread {
 public:
  explicit Worker(std::function<void()> work) : work_(std::move(work)) { Start(); }
  ~Worker() override { WaitFor(); }
  std::vector<std::string> steps;

 protected:
  void SetUp() override { steps.push_back("setup"); }
  void DoWork() override {
    steps.push_back("work");
    work_();
  }
  void TearDown() override { steps.push_back("teardown"); }
  void Pause() override {}

 private:
  std::function<void()> work_;
};

}  // namespace

TEST(TBaseThread, TearDownRunsWhenWorkRaisesAndReportsIt) {
  std::vector<std::string> shown;
  TBaseThread::SetExceptionReporter([&](const std::string& m) { shown.push_back(m); });
  {
    Worker w([] { throw Exception("boom"); });
    w.WaitFor();
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.steps, (std::vector<std::string>{"setup", "work", "teardown"}));
  }
  {
    Worker w([] { throw EAbort("quiet"); });  // the silent abort shows nothing
    w.WaitFor();
    EXPECT_EQ(w.steps.back(), "teardown");
  }
  TBaseThread::SetExceptionReporter(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"boom"}));
}

TEST(TBaseThreadList, LockIsReentrant) {
  // Run on a thread of its own, so a lock that is not re-entrant fails the test
  // instead of hanging it (the stuck thread is left behind).
  auto list = std::make_shared<TBaseThreadList>();
  auto nested = std::async(std::launch::async, [list] {
    list->Lock();
    list->Lock();
    list->Unlock();
    list->Unlock();
    std::lock_guard guard(*list);
  });
  if (nested.wait_for(10s) != std::future_status::ready) {
    new auto(std::move(nested));  // never joined: the test fails now rather than hang
    FAIL() << "a second Lock on the same thread blocked";
  }
}
