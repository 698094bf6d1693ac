// The HTTP transaction against real sockets on 127.0.0.1: a scripted raw server
// for byte-level cases, hostile servers, and a cpp-httplib server for ordinary
// pages.
#include "http/transaction.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include "common/exception.h"
#include "heldlookup.h"
#include "rawserver.h"
#include "countingget.h"
#include "deflated.h"
#include "peakmemory.h"
#include "waits.h"

using testsupport::RawConnection;
using testsupport::RawServer;
using httptest::CountingGet;
using httptest::Latch;
using namespace std::chrono_literals;

namespace {

// windowBits of 16 + MAX_WBITS makes zlib write a gzip wrapper, and -15 raw deflate with no header
// or trailer; these are the two bodies the Content-Encoding cases send.
std::string Gzip(const std::string& data) { return httptest::Deflated(data, 16 + MAX_WBITS); }
std::string RawDeflate(const std::string& data) { return httptest::Deflated(data, -15); }

// 1 GB of zeros as one gzip member, compressed block by block.
std::string GzipBomb() {
  // Feeds the same 1 MiB of zeros 1024 times rather than holding 1 GB of input; the inner loop
  // keeps draining into the 64 KiB buffer until deflate leaves part of it unused.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  for (int i = 0; i < 1024; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    // Only the last pass finishes the stream; earlier passes use Z_NO_FLUSH, so the output stays a
    // single member.
    int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      // Appends only what this call produced: the buffer size minus the space still free.
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// extra must end each header with CRLF, and the final CRLF here closes the head;
// Head("Content-Length: 2\r\n") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n".
std::string Head(const std::string& extra, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\n" + extra + "\r\n";
}

struct Outcome {
  bool ok = false;
  std::string body, error, final_address;
  int status = 0;
};

// Turns any exception into its message, so tests compare outcomes instead of catching; the status
// is read even after a failure, which is how the error codes get checked.
Outcome Fetch(const std::string& url, int recv_timeout = 2) {
  TMyHttp http;
  http.RecvTimeout = recv_timeout;
  Outcome o;
  try {
    http.Get(url, o.body, o.final_address);
    o.ok = true;
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  o.status = http.StatusCode;
  return o;
}

enum class Delivery { Whole, ByteByByte, VaryingPieces };

// Sends the scripted answer in one of three splittings and reports false as soon as any send
// fails.
bool Play(RawConnection& c, const std::string& bytes, Delivery d) {
  switch (d) {
    case Delivery::Whole:
      return c.Send(bytes);
    case Delivery::ByteByByte:
      return c.SendSplit(bytes, 1, 1ms);
    case Delivery::VaryingPieces:
      // After the first byte, piece sizes cycle 4, 7, 3, 6, 9, 5, 8 through n % 7 + 3, so head,
      // chunk and body boundaries land at many different offsets.
      for (size_t at = 0, n = 1; at < bytes.size(); at += n, n = n % 7 + 3) {
        if (!c.Send(bytes.substr(at, n))) return false;
        c.Pause(1ms);
      }
      return true;
  }
  return false;
}

// A test name from a case's description.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // gtest names allow only letters, digits and underscores, so every other character becomes '_';
  // "length 5, closed after 3" becomes "length_5__closed_after_3".
  std::string n = info.param.what;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

}  // namespace

// Each fixture gives the same result whole, byte by byte and in pieces.
struct ByteCase {
  const char* what;
  std::string response;
  // Whether the fetch is expected to succeed; it decides how body_or_error is read.
  bool ok;
  // The body when ok is true, otherwise the exact exception message.
  std::string body_or_error;
};

// Lets gtest print a case by its description instead of dumping the struct's bytes.
void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.what; }

class ByteLevel : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ByteLevel, SameResultWhateverTheSplits) {
  const ByteCase& c = GetParam();
  for (Delivery d : {Delivery::Whole, Delivery::ByteByByte, Delivery::VaryingPieces}) {
    // A new server on each pass, built inside the loop, so the server and its handler go out of
    // scope before d takes its next value.
    RawServer server([&](RawConnection& conn) { Play(conn, c.response, d); });
    Outcome o = Fetch(server.Url("/p"));
    // Failures report the delivery as 0, 1 or 2 in the order of the enum.
    SCOPED_TRACE(static_cast<int>(d));
    EXPECT_EQ(o.ok, c.ok) << o.error;
    // One expected string covers both outcomes: the body on success, the message on failure.
    EXPECT_EQ(o.ok ? o.body : o.error, c.body_or_error);
  }
}

// Each case must hold under all three deliveries, so any handling that depends on where the reads
// split shows up here.
INSTANTIATE_TEST_SUITE_P(
    Transaction, ByteLevel,
    ::testing::Values(
        ByteCase{"length", Head("Content-Length: 5\r\n") + "hello", true, "hello"},
        ByteCase{"length 5, closed after 3", Head("Content-Length: 5\r\n") + "hel", false, "接收封包不完整"},
        ByteCase{"close, no length", Head("Connection: close\r\n") + "until close", true, "until close"},
        // Without a length or chunking the body runs to the close, whatever Connection says.
        ByteCase{"HTTP/1.1 keep-alive, no length", Head("Connection: keep-alive\r\n") + "first piece, second piece",
                 true, "first piece, second piece"},
        ByteCase{"HTTP/1.0, no length", "HTTP/1.0 200 OK\r\n\r\nold server", true, "old server"},
        ByteCase{"length with a trailing blank", Head("Content-Length: 10 \r\n") + "0123456789", true, "0123456789"},
        ByteCase{"Chunked in capitals", Head("Transfer-Encoding: Chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n", true,
                 "hello"},
        ByteCase{"leading zeros of a chunk size",
                 Head("Transfer-Encoding: chunked\r\n") + std::string(40, '0') + "5\r\nhello\r\n0000\r\n\r\n", true,
                 "hello"},
        ByteCase{"empty deflate", Head("Content-Encoding: deflate\r\nContent-Length: 0\r\n"), true, ""},
        ByteCase{"empty gzip", Head("Content-Encoding: gzip\r\nContent-Length: 0\r\n"), true, ""},
        ByteCase{"chunked", Head("Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n", true, "hello"},
        ByteCase{"upper-case chunk size", Head("Transfer-Encoding: chunked\r\n") + "1A\r\n" + std::string(26, 'z') +
                                              "\r\n0\r\n\r\n", true, std::string(26, 'z')},
        ByteCase{"chunk extension", Head("Transfer-Encoding: chunked\r\n") + "3;x=y\r\nabc\r\n0\r\n\r\n", true, "abc"},
        ByteCase{"100 Continue first", "HTTP/1.1 100 Continue\r\n\r\n" + Head("Content-Length: 2\r\n") + "ok", true,
                 "ok"},
        ByteCase{"two 100 Continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" +
                                               Head("Content-Length: 2\r\n") + "ok", true, "ok"},
        ByteCase{"103 Early Hints first", "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" +
                                              Head("Content-Length: 2\r\n") + "ok", true, "ok"},
        ByteCase{"gzip", Head("Content-Encoding: gzip\r\nConnection: close\r\n") + Gzip("zipped text"), true,
                 "zipped text"},
        ByteCase{"deflate", Head("Content-Encoding: deflate\r\nConnection: close\r\n") + RawDeflate("deflated"), true,
                 "deflated"},
        ByteCase{"GZIP in capitals", Head("Content-Encoding: GZIP\r\nConnection: close\r\n") + Gzip("any case"), true,
                 "any case"},
        ByteCase{"404", Head("Content-Length: 3\r\n", "404 Not Found") + "nah", false, "HTTP错误[404]"},
        ByteCase{"head never ends", "HTTP/1.1 200 OK\r\nX: 1\r\n", false, "接收HTTP头失败"},
        ByteCase{"not HTTP at all", "SSH-2.0-OpenSSH\r\n", false, "接收HTTP头失败"},
        ByteCase{"noise before the status line", "\r\nnoise\r\n" + Head("Content-Length: 2\r\n") + "ok", true, "ok"},
        ByteCase{"closed mid-chunk", Head("Transfer-Encoding: chunked\r\n") + "10\r\nabc", false, "接收封包不完整"},
        ByteCase{"no terminating chunk", Head("Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n", false,
                 "接收封包不完整"},
        ByteCase{"seventeen significant hex digits",
                 Head("Transfer-Encoding: chunked\r\n") + "010000000000000000\r\nx", false, "分块长度错误"},
        ByteCase{"negative chunk", Head("Transfer-Encoding: chunked\r\n") + "-5\r\nhello\r\n0\r\n\r\n", false,
                 "分块长度错误"},
        ByteCase{"plus-signed chunk", Head("Transfer-Encoding: chunked\r\n") + "+5\r\nhello\r\n0\r\n\r\n", false,
                 "分块长度错误"},
        ByteCase{"truncated gzip", Head("Content-Encoding: gzip\r\nConnection: close\r\n") +
                                       Gzip(std::string(5000, 'q')).substr(0, 30), false, "解压出错"},
        ByteCase{"gzip with a bad CRC",
                 Head("Content-Encoding: gzip\r\nConnection: close\r\n") + [] {
                   std::string g = Gzip("check me");
                   // Byte size-8 is the first byte of the CRC-32 in the gzip trailer, so the data
                   // still inflates but the check fails.
                   g[g.size() - 8] ^= 0x55;
                   return g;
                 }(),
                 false, "解压出错"}),
    CaseName<ByteCase>);

// The relative Location resolves against the request's directory /dir/, and a cookie set on the
// redirect answer must go out on the follow-up request.
TEST(TMyHttp, RedirectsJoinAndCarryCookies) {
  std::vector<std::string> seen;
  RawServer redirect([&](RawConnection& c) {
    // The answer depends on arrival order: the first connection gets the redirect, and every later
    // one gets the page.
    size_t n = seen.size();
    seen.push_back("");
    if (n == 0)
      c.Send(Head("Location: next/page.html\r\nSet-Cookie: sid=abc; path=/\r\nContent-Length: 0\r\n", "302 Found"));
    else
      c.Send(Head("Content-Length: 4\r\n") + "done");
  });
  Outcome o = Fetch(redirect.Url("/dir/start.html"));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.body, "done");
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(o.final_address, redirect.Url("/dir/next/page.html"));
  auto requests = redirect.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // rfind with position 0 checks that the second request starts with this request line.
  EXPECT_EQ(requests[1].rfind("GET /dir/next/page.html HTTP/1.1\r\n", 0), 0u) << requests[1];
  EXPECT_NE(requests[1].find("\r\nCookie: sid=abc\r\n"), std::string::npos);
}

TEST(TMyHttp, RedirectToItselfStandsAndLoopsEnd) {
  // The Location names the very address requested, so it is not followed: the 302 itself, with its
  // body, is the result.
  RawServer self([](RawConnection& c) { c.Send(Head("Location: /same\r\nContent-Length: 3\r\n", "302 Found") + "302"); });
  Outcome o = Fetch(self.Url("/same"));
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.status, 302);
  EXPECT_EQ(o.body, "302");

  // A loop between two addresses ends after the hop limit.
  int n = 0;
  RawServer loop([&](RawConnection& c) {
    // Alternates /b and /a so that no hop points at itself; this makes the hop limit, not the
    // self-redirect rule, end the chain.
    c.Send(Head(std::string("Location: /") + (n++ % 2 ? "a" : "b") + "\r\nContent-Length: 0\r\n", "302 Found"));
  });
  o = Fetch(loop.Url("/a"));
  EXPECT_EQ(o.error, "重定向次数过多");
  // The first request and each of the kMaxRedirects followed hops take one connection apiece.
  EXPECT_EQ(loop.Connections(), kMaxRedirects + 1);
}

TEST(TMyHttp, HostileServersEndWithErrors) {
  // Endless headers stop at the head limit.
  RawServer endless([](RawConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\n");
    // The loop ends early once Send reports failure, so the handler does not keep writing 100000
    // lines after the client has stopped reading.
    for (int i = 0; i < 100000 && c.Send("X-Endless: " + std::string(100, 'e') + "\r\n"); ++i) {
    }
  });
  EXPECT_EQ(Fetch(endless.Url()).error, "接收HTTP头失败");

  // 10,000 headers and a 200 KB line still fit.
  RawServer many([](RawConnection& c) {
    // A single 200 KiB header line plus 3000 short ones must still be accepted; the endless case
    // above is refused for its total size, not for any one line.
    std::string h = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200 * 1024, 'b') + "\r\n";
    for (int i = 0; i < 3000; ++i) h += "X-" + std::to_string(i) + ": v\r\n";
    c.Send(h + "Content-Length: 2\r\n\r\nok");
  });
  Outcome o = Fetch(many.Url());
  EXPECT_TRUE(o.ok) << o.error;

  // 1,000 interim responses.
  RawServer interim([](RawConnection& c) {
    std::string s;
    // Each interim answer is a complete head; with 1000 of them in a row, the client gives up
    // before it reaches the final one.
    for (int i = 0; i < 1000; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
    c.Send(s + Head("Content-Length: 2\r\n") + "ok");
  });
  EXPECT_EQ(Fetch(interim.Url()).error, "接收HTTP头失败");

  // A gzip bomb: 1 GB of zeros.
  const std::string bomb = GzipBomb();
  RawServer bomber([&](RawConnection& c) {
    c.Send(Head("Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n") + bomb);
  });
  // The expected end is this error, not a 1 GB body.
  EXPECT_EQ(Fetch(bomber.Url()).error, "解压出错");
}

TEST(TMyHttp, WaitsAreBoundedByTheReceiveTimeout) {
  // Accepts and never answers.
  Latch release;
  // The handler blocks on the latch, so the connection stays open and silent until the test
  // releases it.
  RawServer silent([&](RawConnection&) { release.Wait(); });
  Outcome o = Fetch(silent.Url(), 1);
  // Released only after Fetch returns, so the wait timed out, not a close.
  release.Set();
  EXPECT_EQ(o.error, "等待接收失败");
  EXPECT_EQ(o.status, kErrRecvWait);

  // A trickle within the time-out per read completes.
  RawServer trickle([](RawConnection& c) { c.SendSplit(Head("Content-Length: 3\r\n") + "abc", 8, 150ms); });
  o = Fetch(trickle.Url(), 1);
  EXPECT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.body, "abc");
}

namespace {

// Returns the exception's message, or "no exception" when Get succeeds, so a success shows up as a
// mismatched string.
std::string GetError(THttpGet& get, const std::string& url) {
  THtmlParse page;
  std::string final_address;
  try {
    get.Get(url, page, "utf-8", final_address);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace

// A page cut short is never an answer: each attempt fails, the next one is made,
// and the last raises the wrapped message.
struct Truncation {
  const char* what;
  std::string response;
  std::string error;
};

void PrintTo(const Truncation& c, std::ostream* os) { *os << c.what; }

class Truncated : public ::testing::TestWithParam<Truncation> {};

TEST_P(Truncated, TriedThreeTimesThenRaisedWrapped) {
  const Truncation& c = GetParam();
  for (Delivery d : {Delivery::Whole, Delivery::ByteByByte, Delivery::VaryingPieces}) {
    SCOPED_TRACE(static_cast<int>(d));
    RawServer server([&](RawConnection& conn) { Play(conn, c.response, d); });
    CountingGet get;
    // Long enough for the byte-by-byte delivery to finish, so each attempt fails on the truncated
    // answer, not on a wait timeout.
    get.RecvTimeout = 5;
    // The wrapped message embeds the requested URL and then the inner error.
    EXPECT_EQ(GetError(get, server.Url("/p")), "请求[" + server.Url("/p") + "], 异常[" + c.error + "]");
    // Both the server's count and get.connects must reach three: every attempt reached the server.
    EXPECT_EQ(server.Connections(), 3);
    EXPECT_EQ(get.connects, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transaction, Truncated,
    ::testing::Values(Truncation{"short length", Head("Content-Length: 38\r\n") + std::string(20, 'x'),
                                 "接收封包不完整"},
                      Truncation{"mid-chunk close", Head("Transfer-Encoding: chunked\r\n") + "10\r\nabc",
                                 "接收封包不完整"},
                      Truncation{"no head after connect", "", "接收HTTP头失败"},
                      Truncation{"corrupt gzip then close",
                                 Head("Content-Encoding: gzip\r\nConnection: close\r\n") +
                                     Gzip(std::string(5000, 'q')).substr(0, 30),
                                 "解压出错"}),
    CaseName<Truncation>);

TEST(THttpGet, RetriesAndWrapping) {
  // A 404 is wrapped and not retried.
  RawServer notfound([](RawConnection& c) { c.Send(Head("Content-Length: 0\r\n", "404 Not Found")); });
  THttpGet get;
  // A 404 is a definite answer: one connection, no retry.
  EXPECT_EQ(GetError(get, notfound.Url("/x")), "请求[" + notfound.Url("/x") + "], 异常[HTTP错误[404]]");
  EXPECT_EQ(notfound.Connections(), 1);

  // An unresolvable host is tried three times, then raises the wrapped message.
  testsupport::UnknownNames unknown;  // asks no resolver
  CountingGet unresolved;
  EXPECT_EQ(GetError(unresolved, "http://no-such-host.invalid/"),
            "请求[http://no-such-host.invalid/], 异常[域名解析失败:no-such-host.invalid]");
  // A resolution failure is retried like a truncated answer: three attempts.
  EXPECT_EQ(unresolved.connects, 3);

  // A failure that comes good on the next attempt is no failure.
  int n = 0;
  RawServer flaky([&](RawConnection& c) {
    // The first connection promises 9 bytes and sends only 3; the comma expression sends and
    // returns from the void lambda in one statement.
    if (n++ == 0) return c.Send(Head("Content-Length: 9\r\n") + "cut"), void();
    c.Send(Head("Content-Length: 5\r\n") + "whole");
  });
  THttpGet get2;
  THtmlParse page;
  std::string final_address;
  ASSERT_TRUE(get2.Get(flaky.Url("/"), page, "utf-8", final_address));
  EXPECT_EQ(page.Text(), "whole");
  // Two connections: the cut answer and the retry that succeeded.
  EXPECT_EQ(flaky.Connections(), 2);

  // The receive-wait time-out is raised at once.
  Latch release;
  RawServer silent([&](RawConnection&) { release.Wait(); });
  CountingGet get3;
  get3.RecvTimeout = 1;
  // Unlike truncation, a receive-wait timeout is raised on the first attempt, which the single
  // connect below confirms.
  EXPECT_EQ(GetError(get3, silent.Url("/")), "请求[" + silent.Url("/") + "], 异常[等待接收失败]");
  release.Set();
  EXPECT_EQ(get3.connects, 1);

  // The body is converted as the charset says; "auto" takes the Content-Type.
  RawServer page_server([](RawConnection& c) {
    c.Send(Head("Content-Type: text/html; charset=utf-8\r\nContent-Length: 6\r\n") + "\xE6\xBC\xAB\xE7\x94\xBB");
  });
  THttpGet get4;
  // "AUTO" in capitals is accepted, and the charset then comes from the Content-Type header.
  ASSERT_TRUE(get4.Get(page_server.Url("/"), page, "AUTO", final_address));
  EXPECT_EQ(page.Text(), "漫画");
}

TEST(TMyHttp, AnswersWithoutABodyEndAtTheirHead) {
  RawServer there([](RawConnection& conn) { conn.Send(Head("Content-Length: 5\r\n") + "there"); });
  // The server keeps the connection open: only the framing can end these.
  struct Case {
    std::string response, body;
  } cases[] = {
      {Head("", "204 No Content"), ""},
      {Head("", "304 Not Modified"), ""},
      {Head("Content-Length: 0\r\n"), ""},
      {Head("Content-Length: 3\r\n") + "abc", "abc"},
      {Head("Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n", "abc"},
      // A redirect with an empty encoded body is followed.
      {Head("Location: " + there.Url("/") + "\r\nContent-Encoding: deflate\r\nContent-Length: 0\r\n", "302 Found"),
       "there"},
  };
  for (const Case& c : cases) {
    Latch release;
    // With the connection held open after the answer, reading past the framing would end only at
    // the 30-second receive timeout.
    RawServer server([&](RawConnection& conn) {
      conn.Send(c.response);
      release.Wait();
    });
    Outcome o = Fetch(server.Url("/"), 30);
    release.Set();
    EXPECT_TRUE(o.ok) << c.response << o.error;
    EXPECT_EQ(o.body, c.body) << c.response;
  }
}

TEST(TMyHttp, LimitsAndTimeOuts) {
  // The body limit: by length at once, and while reading to the close or chunks.
  for (const std::string& response :
       {Head("Content-Length: 2000\r\n") + std::string(2000, 'b'), Head("") + std::string(2000, 'b'),
        Head("Transfer-Encoding: chunked\r\n") + "258\r\n" + std::string(600, 'c') + "\r\n258\r\n" +
            std::string(600, 'c') + "\r\n0\r\n\r\n"}) {
    // With a 1000-byte limit: the first answer exceeds it by its Content-Length, the second while
    // reading to the close, and the third through chunks of 0x258 = 600 bytes, 1200 in all.
    RawServer server([&](RawConnection& c) { c.Send(response); });
    TMyHttp http;
    http.BodyLimit = 1000;
    std::string body, final_address;
    try {
      http.Get(server.Url("/"), body, final_address);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "接收封包过大");
    }
    // Whatever was kept before the failure stays within the limit.
    EXPECT_LE(body.size(), 1000u);
  }

  // A server that reads the head and no more: the post data waits until the
  // send time-out.
  Latch release;
  RawServer stalled([&](RawConnection&) { release.Wait(); });
  TMyHttp http;
  http.SendTimeout = 1;
  // 32 MiB of post data, more than a loopback socket usually buffers while the peer reads nothing,
  // so the send must block until the one-second send timeout.
  const std::string post(32 << 20, 'p');
  std::string body, final_address;
  try {
    http.Request("POST", stalled.Url("/upload"), final_address, body, &post);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "等待发送数据失败");
  }
  release.Set();
  // The send-wait failure is also left in StatusCode.
  EXPECT_EQ(http.StatusCode, kErrSendWait);
}

TEST(TMyHttp, GzipTrailerSizeOnlyReserves) {
  // 24 bytes whose trailer claims 4 GB: the claim commits no memory.
  std::string lying = Gzip("abcd");
  // The gzip of "abcd" is 24 bytes: a 10-byte header, 6 bytes of deflate data and an 8-byte
  // trailer.
  ASSERT_EQ(lying.size(), 24u);
  // Overwrites the last four bytes, the uncompressed-size field, so the trailer claims just under
  // 4 GB.
  lying.replace(lying.size() - 4, 4, "\xF0\xFF\xFF\xFF");
  RawServer server([&](RawConnection& c) {
    c.Send(Head("Content-Encoding: gzip\r\nContent-Length: 24\r\n") + lying);
  });
  TMyHttp http;
  http.BodyLimit = 64 << 20;
  std::string body, final_address, error;
  // Measured from here, so only the request is counted; 16 MiB is far below the claimed size but
  // leaves room for ordinary overhead.
  httptest::PeakGrowth growth;
  ASSERT_TRUE(growth.ok()) << "the peak resident size cannot be reset";
  try {
    http.Get(server.Url("/"), body, final_address);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "解压出错");  // the size check of the member fails it
  EXPECT_LT(growth.Bytes(), 16ll << 20);
}

TEST(TMySocket, ConnectFailuresAndClose) {
  testsupport::UnknownNames unknown;  // asks no resolver
  TTcpClient s;
  EXPECT_THROW(s.Connect("no-such-host.invalid", 80), Exception);
  // A failed resolve leaves Handle at -1 and records the error code.
  EXPECT_EQ(s.ErrorCode, kErrResolve);
  EXPECT_EQ(s.Handle, -1);
  s.Close();
  // Closing twice must be harmless, and receiving afterwards throws.
  s.Close();
  char buf[4];
  int n = 4;
  EXPECT_THROW(s.ReceiveBuffer(buf, n), Exception);  // "连接请求关闭"

  // More bytes waiting than the buffer holds: one buffer full, then the rest.
  Latch release;
  RawServer server([&](RawConnection& c) {
    c.Send("0123456789");
    release.Wait();
  });
  TTcpClient t;
  t.Connect("127.0.0.1", static_cast<uint16_t>(server.port()));
  t.SendStream("GET / HTTP/1.1\r\n\r\n");
  // Waits until all ten bytes sit in the socket's receive queue, so each read below finds more
  // data waiting than its 4-byte buffer holds.
  ASSERT_TRUE(httptest::WaitUntil([&] {
    int waiting = 0;
    return ioctl(t.Handle, FIONREAD, &waiting) == 0 && waiting == 10;
  }));
  n = 4;
  ASSERT_TRUE(t.ReceiveBuffer(buf, n));
  EXPECT_EQ(std::string(buf, 4), "0123");
  n = 4;
  ASSERT_TRUE(t.ReceiveBuffer(buf, n));
  EXPECT_EQ(std::string(buf, 4), "4567");
  n = 4;
  ASSERT_TRUE(t.ReceiveBuffer(buf, n));
  // The third read gets the last two bytes and reports that count through n.
  EXPECT_EQ(n, 2);
  release.Set();
  n = 4;
  // After release the server closes; with nothing left to read, the call returns false and records
  // the peer close.
  EXPECT_FALSE(t.ReceiveBuffer(buf, n));  // closed once released
  EXPECT_EQ(t.ErrorCode, kErrPeerClosed);
}

// A site that sets 200 cookies with every answer: the client keeps 50 of its
// host's, so its request head stays small however many answers come, and
// another host gets none of them.
TEST(Cookies, ManyCookiesPerAnswerKeepTheHeadSmallAndStayWithTheirHost) {
  std::atomic<int> answers{0};
  RawServer site([&](RawConnection& c) {
    // Each answer's cookie names carry the answer's index, so the request that follows shows which
    // cookies survived.
    const int answer = answers++;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (int i = 0; i < 200; ++i)
      head += "Set-Cookie: c" + std::to_string(answer) + "_" + std::to_string(i) + "=" + std::string(90, 'v') +
              "; path=/\r\n";
    c.Send(head + "\r\nok");
  });
  RawServer other([](RawConnection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
  TMyHttp http;
  std::string body, final_address;
  // Fifty answers of 200 cookies each, about 97 bytes per cookie, would build a head far past 8
  // KiB if every cookie were kept.
  for (int i = 0; i < 50; ++i) http.Get(site.Url("/"), body, final_address);
  http.Get(other.Url("/"), body, final_address);
  size_t longest = 0;
  for (const std::string& head : site.Requests()) longest = std::max(longest, head.size());
  EXPECT_LT(longest, 8u * 1024);
  // The 50th request carries cookies from answer 48; keeping the 50 newest means c48_150 to
  // c48_199, so c48_150 is the oldest that still fits.
  EXPECT_NE(site.Requests().back().find("Cookie: c48_150="), std::string::npos);  // the newest are sent
  ASSERT_EQ(other.Requests().size(), 1u);
  // The other server's single request must carry no Cookie header at all.
  EXPECT_EQ(other.Requests()[0].find("Cookie:"), std::string::npos) << other.Requests()[0];
}
