#pragma once
// Starts ftpserver.py (pyftpdlib) on a free loopback port and stops it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

class FtpServerProcess {
 public:
  struct Options {
    int throttle = 0;                 // bytes per second sent, 0 for no limit
    std::string home = "/";           // where the login lands
    std::string encoding = "utf8";    // of names on the wire ("gbk" as a Windows server)
    int die_after = 0;                // the server dies after sending this many bytes of a file
  };
  FtpServerProcess(const std::string& dir, const std::string& user, const std::string& password)
      : FtpServerProcess(dir, user, password, Options()) {}
  FtpServerProcess(const std::string& dir, const std::string& user, const std::string& password, const Options& o) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {"/usr/bin/python3", QVX_TEST_SOURCE_DIR "/ftpserver.py", "--dir", dir,
                                     "--user", user, "--password", password, "--throttle", std::to_string(o.throttle),
                                     "--home", o.home, "--encoding", o.encoding, "--die-after", std::to_string(o.die_after)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start the FTP server");
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the FTP server did not start: " + line);
  }
  ~FtpServerProcess() { Kill(); }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};
