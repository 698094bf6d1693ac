#include "update/updatelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TUpdateLock::TUpdateLock(std::string path, bool create) : path_(std::move(path)), create_(create) {}

TUpdateLock::~TUpdateLock() { Release(); }

bool TUpdateLock::Open() {
  if (fd_ >= 0) return true;
  if (create_) fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Reading the file is enough to lock it (a folder the user may not write).
  if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return false;
  struct stat st;
  if (fstat(fd_, &st) != 0 || st.st_uid != geteuid()) {
    // Another user's (root opens anything): theirs to hold, never ours.
    Release();
    return false;
  }
  if ((st.st_mode & 077) != 0) fchmod(fd_, 0600);  // one an older version made 0644
  return true;
}

bool TUpdateLock::TryAcquire() {
  if (!Open()) return true;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      Release();
      return false;
    }
    return true;  // a file system without locks: nothing to coordinate with
  }
  return true;
}

void TUpdateLock::Acquire() {
  if (!Open()) return;
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void TUpdateLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // drops the lock with the descriptor
  fd_ = -1;
}

bool TUpdateLock::IsHeld(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int rc;
  while ((rc = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = rc != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

bool TUpdateLock::OwnedByAnotherUser(const std::string& path, unsigned* uid) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || st.st_uid == geteuid()) return false;
  if (uid) *uid = st.st_uid;
  return true;
}
