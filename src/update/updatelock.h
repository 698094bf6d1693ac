#pragma once
// The lock that keeps Quillvex and Patchmule from changing the program files at
// the same time: an advisory lock (flock) on "Patchmule.lock". The kernel drops
// it when its holder ends, however it ends. The file is 0600: only its owner can
// open it, so nobody else can hold it (flock works on a read-only descriptor).
// A lock file of another user is that user's: it is neither waited for nor
// used (OwnedByAnotherUser).
#include <string>

class TUpdateLock {
 public:
  // `create`: make the lock file when it is missing (Patchmule). Without it, a
  // missing file means that no Patchmule has ever run here: there is nobody
  // to wait for.
  TUpdateLock(std::string path, bool create);
  ~TUpdateLock();
  TUpdateLock(const TUpdateLock&) = delete;
  TUpdateLock& operator=(const TUpdateLock&) = delete;

  // Takes the lock without waiting; false when another process holds it. A lock
  // file that cannot be opened (a folder nobody may write) guards nothing: true.
  bool TryAcquire();
  // Takes the lock, waiting for the holder.
  void Acquire();
  void Release();

  // True while some process holds the lock at `path`.
  static bool IsHeld(const std::string& path);
  // True when the lock file at `path` exists and belongs to another user, with
  // `uid` the owner.
  static bool OwnedByAnotherUser(const std::string& path, unsigned* uid = nullptr);

 private:
  bool Open();
  std::string path_;
  bool create_;
  int fd_ = -1;
};
