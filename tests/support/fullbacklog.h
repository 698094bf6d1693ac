#pragma once
// Hosts that never answer, for tests: a listener on 127.0.0.1 whose accept
// queue is full (further connects get no answer at all, like a host that has
// gone away), and a look at this machine's sockets to see a connect waiting.
#include <string>
#include <vector>

namespace testsupport {

class FullBacklog {
 public:
  FullBacklog();
  ~FullBacklog();
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// True when a socket of this machine towards `port` is in `state` (hex, as the
// kernel lists it: "02" waits for a SYN-ACK) with at least `queued` bytes unsent.
bool SocketTowards(int port, const std::string& state, long queued = 0);

}  // namespace testsupport
