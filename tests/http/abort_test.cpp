// Stopping a request from another thread: every wait of a client ends at once
// when its abort signal is raised, and a host that never answers a connect costs
// at most the receive time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "common/exception.h"
#include "http/abortsignal.h"
#include "http/transaction.h"
#include "rawserver.h"
#include "waits.h"

using namespace std::chrono_literals;
using testsupport::RawConnection;
using testsupport::RawServer;
using httptest::Latch;
using httptest::WaitUntil;

namespace {

// A listener on 127.0.0.1 whose accept queue is full: further connects get no
// answer at all, like a host that has gone away.
class FullBacklog {
 public:
  FullBacklog() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 0) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Connections that complete fill the queue; stop at the first that does not.
    for (int i = 0; i < 8; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers_.push_back(c);
      connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd p{c, POLLOUT, 0};
      if (poll(&p, 1, 300) <= 0) break;
    }
  }
  ~FullBacklog() {
    for (int c : fillers_) close(c);
    close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// True while some socket of this process waits for a SYN-ACK from `port`.
bool ConnectPendingTo(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char want[8];
  snprintf(want, sizeof want, ":%04X", port);
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    in >> slot >> local >> remote >> state;
    if (state == "02" && remote.size() > 5 && remote.substr(remote.size() - 5) == want) return true;
  }
  return false;
}

}  // namespace

TEST(TAbortSignal, DescriptorIsReadableExactlyWhileRaised) {
  TAbortSignal s;
  ASSERT_GE(s.Descriptor(), 0);
  auto readable = [&] {
    pollfd p{s.Descriptor(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  EXPECT_FALSE(s.Raised());
  EXPECT_FALSE(readable());
  s.Raise();
  s.Raise();
  EXPECT_TRUE(s.Raised());
  EXPECT_TRUE(readable());
  s.Reset();
  EXPECT_FALSE(s.Raised());
  EXPECT_FALSE(readable());
}

TEST(TTcpClient, ConnectToASilentHostEndsAtTheReceiveTimeout) {
  FullBacklog host;
  TTcpClient c;
  c.RecvTimeout = 1;
  const auto start = std::chrono::steady_clock::now();
  try {
    c.Connect("127.0.0.1", static_cast<uint16_t>(host.port()));
    FAIL() << "connected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "连接服务器失败");
  }
  EXPECT_EQ(c.ErrorCode, kErrConnect);
  EXPECT_EQ(c.Handle, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // the system's own bound is minutes
}

TEST(THttpGet, AbortEndsAConnectWaitAndMakesNoFurtherAttempt) {
  FullBacklog host;
  auto signal = std::make_shared<TAbortSignal>();
  auto result = std::async(std::launch::async, [&] {
    THttpGet get;
    get.SetAbortSignal(signal);
    get.RecvTimeout = 600;
    THtmlParse page;
    std::string final_address;
    try {
      get.Get("http://127.0.0.1:" + std::to_string(host.port()) + "/", page, "utf-8", final_address);
    } catch (const EAbort&) {
      return std::string("abort");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("answered");
  });
  ASSERT_TRUE(WaitUntil([&] { return ConnectPendingTo(host.port()); }));
  signal->Raise();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "abort");
}

TEST(THttpGet, AbortEndsAReceiveWaitAndMakesNoFurtherAttempt) {
  Latch request_read, release;
  RawServer stalled([&](RawConnection&) {
    request_read.Set();
    release.Wait();
  });
  auto signal = std::make_shared<TAbortSignal>();
  auto result = std::async(std::launch::async, [&] {
    THttpGet get;
    get.SetAbortSignal(signal);
    get.RecvTimeout = 600;
    THtmlParse page;
    std::string final_address;
    try {
      get.Get(stalled.Url("/"), page, "utf-8", final_address);
    } catch (const EAbort&) {
      return std::string("abort");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("answered");
  });
  ASSERT_TRUE(request_read.Wait());
  signal->Raise();
  const bool ended = result.wait_for(10s) == std::future_status::ready;
  release.Set();
  ASSERT_TRUE(ended);
  EXPECT_EQ(result.get(), "abort");
  EXPECT_EQ(stalled.Connections(), 1);

  // While raised nothing is even tried; after Reset the client works again.
  RawServer ok([](RawConnection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
  THttpGet get;
  get.SetAbortSignal(signal);
  THtmlParse page;
  std::string final_address;
  EXPECT_THROW(get.Get(ok.Url("/"), page, "utf-8", final_address), EAbort);
  EXPECT_EQ(ok.Connections(), 0);
  signal->Reset();
  EXPECT_TRUE(get.Get(ok.Url("/"), page, "utf-8", final_address));
  EXPECT_EQ(page.Text(), "ok");
}
