// Stands in for Quillvex in the Patchmule tests. Started with "UPDATE" it notes
// that Patchmule restarted it. Started without, it is a copy the user started
// while an update was being installed: it waits for Patchmule's lock as the real
// start-up does, then ends a moment later. Both note it in "order.txt" beside it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return 1;
  const std::string exe(buf, static_cast<size_t>(n));
  const std::string folder = exe.substr(0, exe.rfind('/') + 1);
  if (argc > 1 && std::string(argv[1]) == "UPDATE") {
    std::ofstream(folder + "order.txt", std::ios::app) << "restarted\n";
    return 0;
  }
  const int fd = open((folder + "Patchmule.lock").c_str(), O_RDONLY);
  if (fd >= 0) {
    flock(fd, LOCK_SH);
    close(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the rest of its way out
  std::ofstream(folder + "order.txt", std::ios::app) << "waiting copy ended\n";
  return 0;
}
