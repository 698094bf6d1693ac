#pragma once
// For tests that run Qt windows: processes events until a condition holds.
#include <QApplication>
#include <QElapsedTimer>
#include <functional>

namespace testsupport {

// Processes events until `done` or `ms` milliseconds have passed; false then.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace testsupport
