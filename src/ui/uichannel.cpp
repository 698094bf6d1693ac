#include "ui/uichannel.h"

#include <QMetaObject>

void TUiChannel::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // Queued events of a destroyed object are dropped by Qt; Close keeps the
  // object alive until no post is in progress.
  if (target_) QMetaObject::invokeMethod(target_, std::move(fn), Qt::QueuedConnection);
}

void TUiChannel::Close() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
}
