#pragma once
// Waiting on a condition instead of sleeping a fixed time: the bound is generous,
// the wait ends as soon as the condition holds.
#include <sys/types.h>

#include <functional>
#include <string>

namespace testsupport {

// Polls `done` until it holds or `seconds` have passed; answers whether it held.
bool WaitFor(const std::function<bool()>& done, int seconds = 30);

// Until the process runs `program` (its exec has finished), or 30 s.
bool WaitExec(pid_t pid, const std::string& program);

}  // namespace testsupport
