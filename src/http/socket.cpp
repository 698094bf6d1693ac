#include "http/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/exception.h"
#include "http/dnscache.h"

namespace {

enum class WaitResult { Ready, TimedOut, Aborted };

// Polls `handle` for `events` and, when given, the abort descriptor, for at most
// `seconds` in all (an interrupted poll goes on with the time left).
WaitResult PollFor(int handle, short events, int seconds, int abort_fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
  pollfd p[2] = {{handle, events, 0}, {abort_fd, POLLIN, 0}};
  const nfds_t n = abort_fd >= 0 ? 2 : 1;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    int rc = poll(p, n, static_cast<int>(left > 2147483647 ? 2147483647 : left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return WaitResult::TimedOut;
    if (n == 2 && (p[1].revents & POLLIN)) return WaitResult::Aborted;
    return p[0].revents ? WaitResult::Ready : WaitResult::TimedOut;
  }
}

const char kAborted[] = "请求已中止";

}  // namespace

bool WaitSocket(int handle, bool for_reading, int seconds) {
  return PollFor(handle, static_cast<short>(for_reading ? POLLIN : POLLOUT), seconds, -1) == WaitResult::Ready;
}

TMySocket::~TMySocket() {
  try {
    TMySocket::Close();
  } catch (...) {
  }
}

void TMySocket::Close() {
  if (Handle >= 0) {
    ::close(Handle);
    Handle = -1;
  }
}

void TMySocket::CheckAbort() const {
  if (AbortRaised()) throw EAbort(kAborted);
}

bool TMySocket::Wait(bool for_reading, int seconds) const {
  const int abort_fd = abort_ ? abort_->Descriptor() : -1;
  switch (PollFor(Handle, static_cast<short>(for_reading ? POLLIN : POLLOUT), seconds, abort_fd)) {
    case WaitResult::Ready:
      return true;
    case WaitResult::Aborted:
      throw EAbort(kAborted);
    case WaitResult::TimedOut:
      break;
  }
  return false;
}

void TMySocket::SendStream(const std::string& stream) {
  size_t sent = 0;
  while (sent < stream.size()) {
    if (Handle < 0) throw Exception("连接请求关闭");
    CheckAbort();
    // Sent at once while the socket takes it; waited on only when it is full.
    ssize_t n = ::send(Handle, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Wait(false, SendTimeout)) {
        ErrorCode = kErrSendWait;
        throw Exception("等待发送数据失败");
      }
      continue;
    }
    const int err = n < 0 ? errno : 0;
    ErrorCode = kErrSend;
    throw Exception("发送数据失败,WSAGetLastError:" + std::to_string(err));
  }
}

bool TMySocket::ReceiveBuffer(char* buffer, int& count) {
  if (Handle < 0) throw Exception("连接请求关闭");
  // One recv per buffer while data is waiting; a wait only when it would block.
  for (;;) {
    CheckAbort();
    ssize_t n = ::recv(Handle, buffer, static_cast<size_t>(count > 0 ? count : 0), MSG_DONTWAIT);
    if (n > 0) {
      count = static_cast<int>(n);
      return true;
    }
    if (n == 0) {
      ErrorCode = kErrPeerClosed;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!Wait(true, RecvTimeout)) {
        ErrorCode = kErrRecvWait;
        throw Exception("等待接收失败");
      }
      continue;
    }
    ErrorCode = kErrRecv;
    return false;
  }
}

void TTcpClient::Connect(const std::string& host, uint16_t port) {
  ErrorCode = 0;
  CheckAbort();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    ErrorCode = kErrSocket;
    throw Exception("Socket创建失败");
  }
  Handle = fd;
  try {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // A stop ends the wait for the lookup too; the lookup itself is abandoned.
    const std::optional<uint32_t> address = DnsCache().Resolve(host, AbortSignal());
    if (!address) {
      CheckAbort();
      ErrorCode = kErrResolve;
      throw Exception("域名解析失败:" + host);
    }
    addr.sin_addr.s_addr = *address;
    // Non-blocking, so that a host that never answers costs at most the receive
    // time-out and a stop ends the wait.
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!connected && (errno == EINPROGRESS || errno == EINTR) && Wait(false, RecvTimeout)) {
      int err = 0;
      socklen_t len = sizeof err;
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!connected) {
      ErrorCode = kErrConnect;
      throw Exception("连接服务器失败");
    }
  } catch (...) {
    // Closed here without the virtual Close: a failed connect leaves the owner's
    // state as it was.
    TMySocket::Close();
    throw;
  }
}
