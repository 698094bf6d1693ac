/*
 * Serves loopback TCP connections one at a time on a background thread: each is accepted, its
 * request head is read and recorded, then the test's script writes raw bytes and the server shuts
 * the connection. Helpers let a script split its output and wait until the client has drained it,
 * judged from the kernel's queues.
 */
#include "rawserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string RawConnection::ReadHead() {
  std::string head;
  char c;
  // Reading one byte at a time stops at the blank line and leaves any body bytes in the socket; 5
  // s of silence or a close ends it early with what was read.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    if (recv(fd_, &c, 1, 0) != 1) break;
    head += c;
  }
  return head;
}

std::string RawConnection::Target() const {
  // "GET /a?b HTTP/1.1" gives "/a?b"; a head with fewer than two spaces gives an empty string.
  size_t a = head.find(' ');
  size_t b = a == std::string::npos ? a : head.find(' ', a + 1);
  return b == std::string::npos ? std::string() : head.substr(a + 1, b - a - 1);
}

bool RawConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RawConnection::SendSplit(const std::string& bytes, size_t piece, std::chrono::milliseconds pause) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    if (!Send(bytes.substr(at, piece))) return false;
    Pause(pause);
  }
  return true;
}

void RawConnection::Pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

namespace {

// The bytes the client's socket of this connection has received and not yet
// read, as the kernel lists them in /proc/net/tcp; -1 when it is not listed.
long PeerUnread(int fd) {
  sockaddr_in self{}, peer{};
  socklen_t len = sizeof self;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) return -1;
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return -1;
  char local[32], remote[32];
  // The client's socket lists this connection's peer address as local and ours as remote, printed
  // as the kernel prints them; the field after the colon in its queues column is its unread count.
  std::snprintf(local, sizeof local, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
  std::snprintf(remote, sizeof remote, "%08X:%04X", self.sin_addr.s_addr, ntohs(self.sin_port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string sl, l, r, st, queues;
    fields >> sl >> l >> r >> st >> queues;
    if (l != local || r != remote) continue;
    const size_t colon = queues.find(':');
    if (colon == std::string::npos) return -1;
    return std::stol(queues.substr(colon + 1), nullptr, 16);
  }
  return -1;
}

}  // namespace

bool RawConnection::WaitPeerRead(std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int unsent = -1;
    // SIOCOUTQ gives the bytes still in this socket's send queue; both it and the client's unread
    // count must be zero.
    if (ioctl(fd_, SIOCOUTQ, &unsent) == 0 && unsent == 0 && PeerUnread(fd_) == 0) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

RawServer::RawServer(Script script) : script_(std::move(script)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname reads it back before the thread starts.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0)
    throw std::runtime_error("raw server cannot listen");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

RawServer::~RawServer() {
  stop_ = true;
  thread_.join();
  close(listen_fd_);
}

std::string RawServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawServer::Loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms poll bounds how long Loop takes to see the destructor's stop_.
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ++connections_;
    RawConnection conn(fd);
    // The head is recorded before the script runs, so Requests shows it even while the script
    // pauses.
    conn.head = conn.ReadHead();
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(conn.head);
    }
    script_(conn);
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
}

}  // namespace testsupport
