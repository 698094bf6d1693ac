/*
 * Starts a program with posix_spawnp, with a merged environment and its standard output sent into
 * a non-blocking pipe. Output drains that pipe into a string, and Running reaps the process
 * without blocking. Wait polls while it processes Qt events, Stop sends SIGTERM and then SIGKILL,
 * and the destructor kills the process and closes the pipe. ToolLine and HaveTool build on this to
 * run short shell tools.
 */
#include "children.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <stdexcept>

extern char** environ;

namespace apptest {

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& folder) {
  // The map makes each variable appear once, and entries of env override the inherited ones.
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : all) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // envp points into env_text, so env_text must stay unchanged until the spawn.
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2];
  // O_CLOEXEC keeps the read end out of the child. dup2 onto fd 1 gives the child a copy without
  // that flag.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that reads reach end of file once the child exits.
  close(pipe_fds[1]);
  out_ = pipe_fds[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  // The constructor throws, so the destructor never runs and the pipe is closed here.
  if (rc != 0) {
    close(out_);
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

Child::~Child() {
  Kill();
  close(out_);
}

const std::string& Child::Output() {
  char buf[4096];
  // The loop stops on 0 at end of file or on -1 when the non-blocking pipe is empty.
  for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) output_.append(buf, static_cast<size_t>(n));
  return output_;
}

bool Child::Running() {
  // ended_ remembers the reap, because a pid that has been reaped cannot be waited for again.
  if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

int Child::Wait(int ms, int* signal) {
  QElapsedTimer t;
  t.start();
  while (Running() && t.elapsed() < ms) {
    Output();  // a full pipe would stop it
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    usleep(2000);
  }
  Output();
  if (signal) *signal = ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  // -1 both on timeout and when a signal ended the process.
  return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void Child::Stop(int ms) {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  Wait(ms);
  // This does nothing when the process ended during Wait.
  Kill();
}

void Child::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  ended_ = true;
}

std::string ToolLine(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  try {
    Child tool(argv, env);
    // A non-zero exit or a timeout gives "". The destructor then kills the process.
    if (tool.Wait(10000) != 0) return "";
    const std::string& out = tool.Output();
    // Without a newline, find gives npos and the whole output is returned.
    return out.substr(0, out.find('\n'));
  } catch (const std::exception&) {
    return "";
  }
}

bool HaveTool(const std::string& name) {
  // command -v prints the tool's path when the tool exists and prints nothing otherwise.
  return !ToolLine({"sh", "-c", "command -v " + name}, {}).empty();
}

}  // namespace apptest
