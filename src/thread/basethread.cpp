#include "thread/basethread.h"

namespace {
std::mutex g_reporter_mutex;
TBaseThread::ExceptionReporter g_reporter;
}  // namespace

void TBaseThread::SetExceptionReporter(ExceptionReporter reporter) {
  std::lock_guard lock(g_reporter_mutex);
  g_reporter = std::move(reporter);
}

TBaseThread::~TBaseThread() {
  // A derived class stops its thread in its own destructor; this is the last guard.
  Terminate();
  WaitFor();
}

void TBaseThread::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TBaseThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TBaseThread::Execute() {
  running_ = true;
  try {
    SetUp();
  } catch (const std::exception& e) {
    // Neither DoWork nor TearDown runs, and Running stays true.
    HandleException(e);
    return;
  }
  try {
    DoWork();
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
  }
  try {
    TearDown();
  } catch (const std::exception& e) {
    HandleException(e);
  }
  running_ = false;
}

void TBaseThread::HandleException(const std::exception& e) {
  current_ = &e;
  if (!dynamic_cast<const EAbort*>(&e)) {
    ExceptionReporter reporter;
    {
      std::lock_guard lock(g_reporter_mutex);
      reporter = g_reporter;
    }
    if (reporter) reporter(e.what());
  }
  current_ = nullptr;
}
