#pragma once
// Runs a piece of a test in a forked child, for what must not touch the test's own
// process: dropping root, entering a namespace of its own.
#include <functional>
#include <string>

namespace testsupport {

struct ForkedResult {
  int status = -1;     // the child's wait status
  std::string report;  // what `body` answered
};

// Runs `body` in a forked child and answers its report and wait status. `body`
// may end the child itself (`_exit(77)` to say the machine cannot do it).
ForkedResult RunForked(const std::function<std::string()>& body);

}  // namespace testsupport
