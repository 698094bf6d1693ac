#include "forked.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ForkedResult RunForked(const std::function<std::string()>& body) {
  ForkedResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pid == 0) {
    close(out[0]);
    const std::string report = body();
    (void)!write(out[1], report.data(), report.size());
    _exit(0);
  }
  close(out[1]);
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.report.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

}  // namespace testsupport
