#pragma once
// Runs a piece of a test in a forked child, for what must not touch the test's own
// process: dropping root, entering a namespace of its own.
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

struct ForkedResult {
  int status = -1;     // the child's wait status
  std::string report;  // what `body` answered
};

// Runs `body` in a forked child and answers its report and wait status. `body`
// may end the child itself (`_exit(77)` to say the machine cannot do it).
ForkedResult RunForked(const std::function<std::string()>& body);

// Starts `args` (the program first) as a process of its own, its standard
// error to /dev/null; answers its pid, or -1 when it could not start.
pid_t SpawnQuiet(std::vector<std::string> args);

}  // namespace testsupport
