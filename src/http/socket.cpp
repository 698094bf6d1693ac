#include "http/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/exception.h"
#include "http/dnscache.h"

bool WaitSocket(int handle, bool for_reading, int seconds) {
  pollfd p{handle, static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
  const long long ms = seconds < 0 ? 0 : static_cast<long long>(seconds) * 1000;
  int rc;
  do {
    rc = poll(&p, 1, static_cast<int>(ms > 2147483647 ? 2147483647 : ms));
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

TMySocket::~TMySocket() {
  try {
    TMySocket::Close();
  } catch (...) {
  }
}

void TMySocket::Close() {
  if (Handle != 0) {
    ::close(Handle);
    Handle = 0;
  }
}

void TMySocket::SendStream(const std::string& stream) {
  size_t sent = 0;
  while (sent < stream.size()) {
    if (Handle == 0) throw Exception("连接请求关闭");
    if (!WaitSocket(Handle, false, SendTimeout)) {
      ErrorCode = kErrSendWait;
      throw Exception("等待发送数据失败");
    }
    if (Handle == 0) throw Exception("连接请求关闭");
    ssize_t n = ::send(Handle, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      int err = n < 0 ? errno : 0;
      ErrorCode = kErrSend;
      throw Exception("发送数据失败,WSAGetLastError:" + std::to_string(err));
    }
    sent += static_cast<size_t>(n);
  }
}

bool TMySocket::ReceiveBuffer(char* buffer, int& count) {
  if (Handle == 0) throw Exception("连接请求关闭");
  if (!WaitSocket(Handle, true, RecvTimeout)) {
    ErrorCode = kErrRecvWait;
    throw Exception("等待接收失败");
  }
  int available = 0;
  if (ioctl(Handle, FIONREAD, &available) != 0) {
    ErrorCode = kErrAvailable;
    throw Exception("获取接收封包长度失败");
  }
  if (available <= 0) {
    ErrorCode = kErrPeerClosed;
    return false;
  }
  ssize_t n;
  do {
    n = ::recv(Handle, buffer, static_cast<size_t>(available < count ? available : count), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    ErrorCode = kErrRecv;
    return false;
  }
  count = static_cast<int>(n);
  return true;
}

void TTcpClient::Connect(const std::string& host, uint16_t port) {
  ErrorCode = 0;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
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
    TDnsCache& cache = DnsCache();
    int index = cache.IndexOf(host);
    if (index < 0) {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* res = nullptr;
      if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
        ErrorCode = kErrResolve;
        throw Exception("域名解析失败:" + host);
      }
      addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
      freeaddrinfo(res);
      cache.Add(host, addr.sin_addr.s_addr);
    } else {
      addr.sin_addr.s_addr = cache.Item(index)->Address;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ErrorCode = kErrConnect;
      throw Exception("连接服务器失败");
    }
  } catch (...) {
    // Closed here without the virtual Close: a failed connect leaves the owner's
    // state (THttpGet's Active) as it was.
    TMySocket::Close();
    throw;
  }
}
