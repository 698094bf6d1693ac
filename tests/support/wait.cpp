/*
 * Polls a condition every 5 ms until it holds or the deadline passes. WaitExec uses it to wait
 * until a process's /proc exe link resolves to the program's canonical path, which means its exec
 * has finished.
 */
#include "wait.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace testsupport {

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool WaitExec(pid_t pid, const std::string& program) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(program, ec);
  if (ec) return false;
  return WaitFor([&] {
    std::error_code link_ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", link_ec) == target && !link_ec;
  });
}

}  // namespace testsupport
