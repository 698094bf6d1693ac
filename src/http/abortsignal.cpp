/*
 * An eventfd whose counter is 1 exactly while the flag is raised. Raise and Reset change both
 * under the mutex and do nothing when the flag already has the wanted value, so one read empties
 * the counter.
 */
#include "http/abortsignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

TAbortSignal::TAbortSignal() { fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

TAbortSignal::~TAbortSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void TAbortSignal::Raise() {
  std::lock_guard lock(mutex_);
  if (raised_) return;
  raised_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

void TAbortSignal::Reset() {
  std::lock_guard lock(mutex_);
  if (!raised_) return;
  uint64_t value;
  if (fd_ >= 0) (void)!::read(fd_, &value, sizeof value);  // the counter drops to 0
  raised_.store(false, std::memory_order_release);
}
