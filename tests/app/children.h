#pragma once
// Programs the window tests start: with an environment of their own, their
// standard output readable, and never outliving the test.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace apptest {

class Child {
 public:
  // Starts `argv` in `folder` with the test's environment, where each entry of
  // `env` replaces or adds a variable. Raises when it cannot be started.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& folder = "");
  ~Child();  // killed (SIGKILL) when still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Everything it has written to its standard output so far.
  const std::string& Output();
  // Waits up to `ms` for it to end, processing Qt events meanwhile (it may talk
  // to a site in this process); its exit status, or -1 when it is still running
  // or was killed by a signal (`signal` then says which).
  int Wait(int ms, int* signal = nullptr);
  bool Running();
  void Kill();
  // Asks it to end (SIGTERM), so that it can clean up; killed after `ms`.
  void Stop(int ms = 5000);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string output_;
};

// The first line of `Run`'s standard output for a tool: "" when it fails.
std::string ToolLine(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
bool HaveTool(const std::string& name);

}  // namespace apptest
