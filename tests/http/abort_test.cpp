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
#include "countingget.h"
#include "fullbacklog.h"
#include "rawserver.h"
#include "waits.h"

using namespace std::chrono_literals;
using testsupport::FullBacklog;
using testsupport::RawConnection;
using testsupport::RawServer;
using testsupport::SocketTowards;
using httptest::Latch;
using httptest::WaitUntil;

namespace {

struct Attempted {
  std::string outcome;  // "abort", "answered" or the error
  int connects;
};

// Runs a THttpGet with the signal on a thread of its own; its receive time-out
// is long, so only the signal can end it early.
std::future<Attempted> GetInBackground(const std::string& url, std::shared_ptr<TAbortSignal> signal) {
  return std::async(std::launch::async, [url, signal] {
    httptest::CountingGet get;
    get.SetAbortSignal(signal);
    get.RecvTimeout = 600;
    THtmlParse page;
    std::string final_address;
    try {
      get.Get(url, page, "utf-8", final_address);
    } catch (const EAbort&) {
      return Attempted{"abort", get.connects};
    } catch (const std::exception& e) {
      return Attempted{e.what(), get.connects};
    }
    return Attempted{"answered", get.connects};
  });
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
  // The test waits for the connect itself to end: at the time-out of one
  // second, where the system's own bound would hold it for minutes (and the
  // test past its time limit).
  try {
    c.Connect("127.0.0.1", static_cast<uint16_t>(host.port()));
    FAIL() << "connected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "连接服务器失败");
  }
  EXPECT_EQ(c.ErrorCode, kErrConnect);
  EXPECT_EQ(c.Handle, -1);
}

TEST(THttpGet, AbortEndsAConnectWaitAndMakesNoFurtherAttempt) {
  FullBacklog host;
  auto signal = std::make_shared<TAbortSignal>();
  auto result = GetInBackground("http://127.0.0.1:" + std::to_string(host.port()) + "/", signal);
  ASSERT_TRUE(WaitUntil([&] { return SocketTowards(host.port(), "02"); }));
  signal->Raise();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  const Attempted a = result.get();
  EXPECT_EQ(a.outcome, "abort");
  EXPECT_EQ(a.connects, 1);
}

TEST(THttpGet, AbortEndsAReceiveWaitAndMakesNoFurtherAttempt) {
  Latch request_read, release;
  RawServer stalled([&](RawConnection&) {
    request_read.Set();
    release.Wait();
  });
  auto signal = std::make_shared<TAbortSignal>();
  auto result = GetInBackground(stalled.Url("/"), signal);
  ASSERT_TRUE(request_read.Wait());
  signal->Raise();
  const bool ended = result.wait_for(10s) == std::future_status::ready;
  release.Set();
  ASSERT_TRUE(ended);
  const Attempted a = result.get();
  EXPECT_EQ(a.outcome, "abort");
  EXPECT_EQ(a.connects, 1);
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

TEST(TMyHttp, AbortEndsASendWait) {
  // The server reads the head and no more: the post data fills the socket.
  Latch release;
  RawServer stalled([&](RawConnection&) { release.Wait(); });
  auto signal = std::make_shared<TAbortSignal>();
  auto result = std::async(std::launch::async, [&] {
    TMyHttp http;
    http.SetAbortSignal(signal);
    http.SendTimeout = 600;
    const std::string post(32 << 20, 'p');
    std::string body, final_address;
    try {
      http.Request("POST", stalled.Url("/upload"), final_address, body, &post);
    } catch (const EAbort&) {
      return std::string("abort");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("answered");
  });
  ASSERT_TRUE(WaitUntil([&] { return SocketTowards(stalled.port(), "01", 1); }));  // established, bytes unsent
  signal->Raise();
  const bool ended = result.wait_for(10s) == std::future_status::ready;
  release.Set();
  ASSERT_TRUE(ended);
  EXPECT_EQ(result.get(), "abort");
}
