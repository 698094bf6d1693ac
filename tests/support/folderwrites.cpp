#include "folderwrites.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

FolderWrites::FolderWrites(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(),
                                   IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE) < 0)
    throw std::runtime_error("cannot watch " + folder);
}

FolderWrites::~FolderWrites() { close(fd_); }

int FolderWrites::Take(const std::string& name) {
  // Events are queued when the call that causes them returns: all are here now.
  int count = 0;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      const std::string file = e->len ? std::string(e->name) : std::string();
      // A plain create is followed by its close-after-write; count that one.
      const bool counted = (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) ||
                           ((e->mask & IN_CREATE) && (e->mask & IN_ISDIR));
      if (counted && (name.empty() || file == name)) ++count;
      p += sizeof(inotify_event) + e->len;
    }
  }
  return count;
}

}  // namespace testsupport
