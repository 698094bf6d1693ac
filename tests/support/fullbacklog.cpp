/*
 * Builds a loopback listener that nobody accepts on, with its accept queue filled by connections,
 * and reads the kernel's TCP table to find a socket waiting towards a port.
 */
#include "fullbacklog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace testsupport {

FullBacklog::FullBacklog() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Binding port 0 lets the kernel pick a free port, read back below; when binding or listening
  // fails, port_ stays 0.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 0) != 0) return;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Connections that complete fill the queue; stop at the first that does not.
  for (int i = 0; i < 8; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    pollfd p{c, POLLOUT, 0};
    // A connect still pending after 300 ms means the queue is full.
    if (poll(&p, 1, 300) <= 0) {
      close(c);  // so that a pending connect to this port is the client's own
      break;
    }
    fillers_.push_back(c);
  }
}

FullBacklog::~FullBacklog() {
  for (int c : fillers_) close(c);
  close(fd_);
}

bool SocketTowards(int port, const std::string& state, long queued) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char want[8];
  // For port 8080 the wanted end of the remote address is ":1F90".
  snprintf(want, sizeof want, ":%04X", port);
  // The first line of the table is its column heading.
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, st, queues;
    in >> slot >> local >> remote >> st >> queues;
    // The queues column reads unsent:unread in hex; only the unsent half is compared with
    // `queued`.
    if (st == state && remote.size() > 5 && remote.substr(remote.size() - 5) == want &&
        std::stol(queues.substr(0, queues.find(':')), nullptr, 16) >= queued)
      return true;
  }
  return false;
}

}  // namespace testsupport
