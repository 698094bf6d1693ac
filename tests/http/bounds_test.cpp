// The transaction against peers that never stop, trickle, or send more than any
// limit allows: each request ends with its own error within its named bound,
// is not repeated when the next attempt would meet the same, and holds no more
// memory than its body limit.
#include <sys/socket.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "common/exception.h"
#include "countingget.h"
#include "deflated.h"
#include "http/transaction.h"
#include "peakmemory.h"
#include "rawserver.h"
#include "waits.h"

using httptest::CountingGet;
using testsupport::RawConnection;
using testsupport::RawServer;
using namespace std::chrono_literals;

namespace {

std::string Head(const std::string& extra) { return "HTTP/1.1 200 OK\r\n" + extra + "\r\n"; }
const std::string kChunked = Head("Transfer-Encoding: chunked\r\n");

// Sends `prefix`, then `piece` again and again up to `total` bytes (or until the
// client has gone), then `suffix`: a peer that would be endless to any client
// without a bound, yet ends, so that a missing bound fails the test instead of
// hanging it.
void SendLong(RawConnection& c, const std::string& prefix, const std::string& piece, size_t total,
              const std::string& suffix) {
  if (!c.Send(prefix)) return;
  std::string block;
  while (block.size() < 64 * 1024) block += piece;
  for (size_t sent = 0; sent < total; sent += block.size())
    if (!c.Send(block)) return;
  c.Send(suffix);
}

// `data` as one gzip member.
std::string GzipOf(const std::string& data) { return httptest::Deflated(data, 16 + MAX_WBITS, 1); }

// Sixteen letters at random: compressed to a little more than half.
std::string Noise(size_t size) {
  std::string s(size, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>('a' + (x & 15));
  }
  return s;
}

struct Attempted {
  std::string error;
  int status = 0;
  int connects = 0;
};

// One page fetch with the retry rule, as the catalogue makes it.
Attempted FetchPage(const std::string& url, size_t body_limit = kMaxBodyBytes, int grace = kTransferGraceSeconds) {
  CountingGet get;
  get.RecvTimeout = 10;
  get.BodyLimit = body_limit;
  get.TransferGrace = grace;
  THtmlParse page;
  std::string final_address;
  Attempted a;
  try {
    get.Get(url, page, "utf-8", final_address);
    a.error = "no error";
  } catch (const std::exception& e) {
    a.error = e.what();
  }
  a.status = get.StatusCode;
  a.connects = get.connects;
  return a;
}

std::string Wrapped(const RawServer& server, const std::string& message) {
  return "请求[" + server.Url("/p") + "], 异常[" + message + "]";
}

}  // namespace

TEST(Interim, EveryCompleteInterimHeadIsDroppedWhereverTheReadsCut) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string response = interim + interim + Head("Content-Length: 2\r\n") + "ok";
  // Cut after the second status line, inside the second interim head, right
  // after it, and inside the real status line.
  const size_t second_status_line = interim.size() + std::string("HTTP/1.1 100 Continue\r\n").size();
  for (size_t cut : {second_status_line, interim.size() + 5, 2 * interim.size(), 2 * interim.size() + 9}) {
    SCOPED_TRACE(cut);
    RawServer server([&](RawConnection& c) {
      c.Send(response.substr(0, cut));
      EXPECT_TRUE(c.WaitPeerRead());  // the client's reads are split here
      c.Send(response.substr(cut));
    });
    TMyHttp http;
    std::string body, final_address;
    http.Get(server.Url("/"), body, final_address);
    EXPECT_EQ(body, "ok");
    EXPECT_EQ(http.StatusCode, 200);
  }
}

// Framing that never ends within its limit; each peer would go on for 16 MiB
// and then finish a valid body, which only a missing bound would deliver.
struct EndlessCase {
  const char* what;
  std::function<void(RawConnection&)> peer;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.what; }

class EndlessFraming : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessFraming, EndsAtItsLimitWithOneRequest) {
  RawServer server(GetParam().peer);
  Attempted a = FetchPage(server.Url("/p"));
  EXPECT_EQ(a.error, Wrapped(server, "分块长度错误"));
  EXPECT_EQ(a.status, kErrBadFraming);
  EXPECT_EQ(server.Connections(), 1);
}

constexpr size_t k16MiB = 16 << 20;

INSTANTIATE_TEST_SUITE_P(
    Peers, EndlessFraming,
    ::testing::Values(
        EndlessCase{"chunk extension",
                    [](RawConnection& c) { SendLong(c, kChunked + "5;", "x", k16MiB, "\r\nhello\r\n0\r\n\r\n"); }},
        EndlessCase{"leading zeros",
                    [](RawConnection& c) { SendLong(c, kChunked, "0", k16MiB, "5\r\nhello\r\n0\r\n\r\n"); }},
        EndlessCase{"blank lines between chunks",
                    [](RawConnection& c) { SendLong(c, kChunked + "5\r\nhello\r\n", "\r\n", k16MiB, "0\r\n\r\n"); }},
        EndlessCase{"blanks on a size line",
                    [](RawConnection& c) { SendLong(c, kChunked + "5", " ", k16MiB, "\r\nhello\r\n0\r\n\r\n"); }}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(WholeTransfer, ATrickleEndsAtTheBoundAndIsNotRetried) {
  // One byte every 100 ms: within the receive time-out per read, far below the
  // floor on the average rate. Each peer would take a minute or more.
  const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(600, 's') + "\r\nContent-Length: 2\r\n\r\nok";
  struct Case {
    const char* what;
    std::function<void(RawConnection&)> peer;
  } cases[] = {
      {"a whole head", [&](RawConnection& c) { c.SendSplit(head, 1, 100ms); }},
      {"a body read to the close",
       [](RawConnection& c) {
         c.Send(Head(""));
         for (int i = 0; i < 600 && c.Send("b"); ++i) c.Pause(100ms);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawServer server(c.peer);
    Attempted a = FetchPage(server.Url("/p"), kMaxBodyBytes, 1);
    EXPECT_EQ(a.error, Wrapped(server, "接收速度过慢"));
    EXPECT_EQ(a.status, kErrTooSlow);
    EXPECT_EQ(server.Connections(), 1);
  }

  // The bound is the request's, redirects included: each answer here comes within
  // the grace, and twenty of them would run to "重定向次数过多" after some 14 s.
  std::atomic<int> answered{0};
  RawServer redirecting([&](RawConnection& c) {
    const char* to = ++answered % 2 ? "/q" : "/p";  // its own address would not be followed
    c.SendSplit(std::string("HTTP/1.1 302 Found\r\nLocation: ") + to + "\r\nContent-Length: 0\r\n\r\n", 8, 100ms);
  });
  Attempted hops = FetchPage(redirecting.Url("/p"), kMaxBodyBytes, 1);
  EXPECT_EQ(hops.status, kErrTooSlow) << hops.error;
  EXPECT_LE(redirecting.Connections(), 3);

  // A steady line above the floor is never cut, however long it takes.
  RawServer steady([](RawConnection& c) {
    c.Send(Head("Content-Length: 160000\r\n"));
    for (int i = 0; i < 16; ++i) {
      c.Send(std::string(10000, 'd'));
      c.Pause(100ms);  // 100 KB/s for 1.6 s
    }
  });
  Attempted a = FetchPage(steady.Url("/p"), kMaxBodyBytes, 1);
  EXPECT_EQ(a.error, "no error");
}

TEST(Retries, OnlyWhatMaySucceedNextTime) {
  constexpr size_t kLimit = 1000;
  const std::string big(1500, 'b');
  struct Case {
    const char* what;
    std::string response;
    std::string error;
    int status;
  } not_retried[] = {
      {"length over the limit", Head("Content-Length: 1500\r\n") + big, "接收封包过大", kErrTooLarge},
      {"body read to the close over the limit", Head("") + big, "接收封包过大", kErrTooLarge},
      {"chunk size over the limit", kChunked + "5DC\r\n" + big + "\r\n0\r\n\r\n", "分块长度错误", kErrBadFraming},
      {"chunks over the limit", kChunked + "258\r\n" + big.substr(0, 600) + "\r\n258\r\n" + big.substr(0, 600) +
                                    "\r\n0\r\n\r\n",
       "接收封包过大", kErrTooLarge},
      {"malformed chunk size", kChunked + "zz\r\nhello\r\n0\r\n\r\n", "分块长度错误", kErrBadFraming},
      {"gzip inflating past the limit",
       Head("Content-Encoding: gzip\r\nConnection: close\r\n") + GzipOf(std::string(kLimit + 1, 'z')), "解压出错", kErrTooLarge},
      {"head past the head limit",
       "HTTP/1.1 200 OK\r\n" + std::string(kMaxHeadBytes, 'h') + "\r\n\r\n", "接收HTTP头失败", kErrTooLarge},
  };
  for (const Case& c : not_retried) {
    SCOPED_TRACE(c.what);
    RawServer server([&](RawConnection& conn) { conn.Send(c.response); });
    Attempted a = FetchPage(server.Url("/p"), kLimit);
    EXPECT_EQ(a.error, Wrapped(server, c.error));
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(a.connects, 1);
  }

  // At the limit exactly, decoded or not, is no failure.
  for (const std::string& response :
       {Head("Content-Length: 1000\r\n") + big.substr(0, kLimit),
        Head("Content-Encoding: gzip\r\nConnection: close\r\n") + GzipOf(std::string(kLimit, 'z'))}) {
    RawServer server([&](RawConnection& conn) { conn.Send(response); });
    EXPECT_EQ(FetchPage(server.Url("/p"), kLimit).error, "no error");
  }

  // A connection reset in the middle of a body is retried, like a cut one.
  RawServer reset([](RawConnection& c) {
    c.Send(Head("Content-Length: 100\r\n") + "partial");
    EXPECT_TRUE(c.WaitPeerRead());  // the bytes are read before the reset drops them
    linger hard{1, 0};
    setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  });
  Attempted a = FetchPage(reset.Url("/p"));
  EXPECT_EQ(a.error, Wrapped(reset, "接收封包不完整"));
  EXPECT_EQ(reset.Connections(), 3);
}

// Peak memory: the body buffer is taken once, never past the limit, and the
// compressed body is never held whole.
TEST(Memory, PeakStaysWithinAQuarterAboveTheLimit) {
  constexpr size_t kLimit = 64 << 20;
  const std::string block(1 << 20, 'm');
  // Whole blocks and one short one: the server's own garbage would count too.
  auto stream = [&](RawConnection& c, size_t size) {
    for (; size >= block.size(); size -= block.size())
      if (!c.Send(block)) return;
    c.Send(block.substr(0, size));
  };
  // Holding the compressed body beside the inflated one would pass the bound.
  const std::string zipped = GzipOf(Noise(kLimit));
  auto over_limit = [&](RawConnection& c) {
    c.Send(Head(""));
    stream(c, kLimit + (16 << 20));
  };
  struct Case {
    const char* what;
    std::function<void(RawConnection&)> peer;
    bool page_path;     // THttpGet::Get into a page, else the body alone
    std::string error;  // empty: the whole body arrives
    size_t size;        // of the body that arrives
  } cases[] = {
      {"a body just under the limit",
       [&](RawConnection& c) {
         c.Send(Head("Content-Length: " + std::to_string(kLimit - 1) + "\r\n"));
         stream(c, kLimit - 1);
       },
       false, "", kLimit - 1},
      {"a body over the limit read to the close", over_limit, false, "接收封包过大", 0},
      {"the same through the page path", over_limit, true, "接收封包过大", 0},
      {"a gzip body inflating to the limit",
       [&](RawConnection& c) {
         c.Send(Head("Content-Encoding: gzip\r\nConnection: close\r\n"));
         c.Send(zipped);
       },
       false, "", kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawServer server(c.peer);
    CountingGet get;
    get.BodyLimit = kLimit;
    THtmlParse page;
    std::string body, final_address, error;
    httptest::PeakGrowth growth;
    ASSERT_TRUE(growth.ok()) << "the peak resident size cannot be reset";
    try {
      if (c.page_path) {
        get.Get(server.Url("/p"), page, "utf-8", final_address);
      } else {
        TStringBody sink(body, kLimit);
        get.Fetch(server.Url("/p"), sink, final_address);
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    const long long peak = growth.Bytes();
    EXPECT_EQ(error, c.error.empty() ? "" : Wrapped(server, c.error));
    if (c.error.empty()) {
      EXPECT_EQ(body.size(), c.size);
    }
    EXPECT_LE(body.size(), kLimit);
    EXPECT_TRUE(page.Buffer.empty());  // a failed page is let go
    EXPECT_EQ(get.connects, 1);
    EXPECT_LE(peak, static_cast<long long>(kLimit) * 5 / 4) << peak / (1 << 20) << " MiB";
  }
}
