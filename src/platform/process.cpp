#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace platform {
namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// What the kernel appends to the link of an executable that was deleted, or
// replaced by a rename (which is how updates install programs).
constexpr char kDeletedSuffix[] = " (deleted)";

// The link text of /proc/PID/exe without the suffix when the file really is gone
// (it has no name left); a file that is named "... (deleted)" keeps its name.
std::string ExecutablePath(const std::string& proc_dir, std::string link) {
  const std::string suffix = kDeletedSuffix;
  if (link.size() <= suffix.size() || link.compare(link.size() - suffix.size(), suffix.size(), suffix) != 0) return link;
  struct stat st;
  if (stat((proc_dir + "/exe").c_str(), &st) == 0 && st.st_nlink == 0) link.resize(link.size() - suffix.size());
  return link;
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  const pid_t self = getpid();
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != 0 || pid <= 0 || pid == self) continue;
    const std::string proc_dir = "/proc/" + std::string(e->d_name);
    char buf[PATH_MAX];
    ssize_t n = readlink((proc_dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;  // no access, or a kernel thread
    out.push_back({static_cast<pid_t>(pid), ExecutablePath(proc_dir, std::string(buf, static_cast<size_t>(n)))});
  }
  closedir(d);
  return out;
}

void TerminateProcessesByPath(const std::string& path) {
  const std::string wanted = LowerAscii(path);
  for (const ProcessEntry& p : ListProcesses())
    if (LowerAscii(p.exe) == wanted) kill(p.pid, SIGKILL);
}

bool WaitUntilEnded(const std::string& path, int timeout_ms) {
  const std::string wanted = LowerAscii(path);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool running = false;
    for (const ProcessEntry& p : ListProcesses()) running = running || LowerAscii(p.exe) == wanted;
    if (!running) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

// Starts `program` in a session of its own with default signal handling; the
// errno of a failed start, else 0.
int Spawn(const std::string& program, const std::vector<std::string>& args, pid_t& pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A bare name is looked up on PATH (as for xdg-open); a path is used as it is.
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

void ReapInBackground(pid_t pid) {
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& args, pid_t* pid_out, int* error) {
  pid_t pid = 0;
  int rc = Spawn(program, args, pid);
  if (error) *error = rc;
  if (rc != 0) return false;
  if (pid_out) *pid_out = pid;
  ReapInBackground(pid);
  return true;
}

bool StartWatched(const std::string& program, const std::vector<std::string>& args,
                  const std::function<bool()>& confirmed, int watch_ms, int* error, int* status) {
  pid_t pid = 0;
  int rc = Spawn(program, args, pid);
  if (error) *error = rc;
  if (status) *status = 0;
  if (rc != 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(watch_ms);
  for (;;) {
    if (confirmed()) break;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      if (status) *status = st;
      return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    if (std::chrono::steady_clock::now() >= until) break;  // busy starting: taken as started
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ReapInBackground(pid);
  return true;
}

}  // namespace platform
