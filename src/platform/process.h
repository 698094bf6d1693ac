#pragma once
// Processes: terminating every copy of a program by its executable path, and
// starting a program detached from this one, without a shell.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Full executable paths of the running processes (other than this one), by pid.
// A process whose executable was deleted or replaced since it started is listed
// under the path it was started from.
struct ProcessEntry {
  pid_t pid;
  std::string exe;
};
std::vector<ProcessEntry> ListProcesses();

// Kills (SIGKILL, like a hard terminate) every other process whose executable
// path equals `path` with A-Z mapped to a-z on both sides. Does not wait.
void TerminateProcessesByPath(const std::string& path);

// Waits until no other process runs the executable `path` (letter case ignored,
// as TerminateProcessesByPath), at most `timeout_ms`; true when none is left.
bool WaitUntilEnded(const std::string& path, int timeout_ms);

// Starts `program` with `args` in a session of its own; false when it could not be
// started (`error`, when given, receives the errno). The child is reaped in the
// background so it never lingers as a zombie.
bool StartDetached(const std::string& program, const std::vector<std::string>& args, pid_t* pid = nullptr,
                   int* error = nullptr);

// StartDetached, then watches the program until `confirmed()` holds, it ends or
// `watch_ms` pass. False when it could not be started (`error` receives the
// errno) or when it ended with a failure before `confirmed()` held (`status`
// receives its wait status): a program the loader refuses, a library missing,
// ends at once with status 127. Ending with status 0 counts as started.
bool StartWatched(const std::string& program, const std::vector<std::string>& args,
                  const std::function<bool()>& confirmed, int watch_ms, int* error, int* status);

}  // namespace platform
