/*
 * Runs test code in a forked child that hands a text report back through a pipe, and starts helper
 * programs with standard error discarded.
 */
#include "forked.h"

#include <fcntl.h>
#include <spawn.h>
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
  // The child leaves with _exit so the parent's exit handlers never run in it; a body that exits
  // by itself sends no report.
  if (pid == 0) {
    close(out[0]);
    const std::string report = body();
    (void)!write(out[1], report.data(), report.size());
    _exit(0);
  }
  // Closing the parent's write end lets the read loop end once the child exits.
  close(out[1]);
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.report.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

pid_t SpawnQuiet(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return spawned == 0 ? pid : -1;
}

}  // namespace testsupport
