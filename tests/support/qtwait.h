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
    // A test often waits inside a posted call (QTimer::singleShot(0, ...)), a
    // nested pass where the glib dispatcher can leave an event another thread
    // posts undelivered until the outer pass ends: deliver them here.
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

}  // namespace testsupport
