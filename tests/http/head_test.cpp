#include <gtest/gtest.h>

#include "common/exception.h"
#include "http/requesthead.h"
#include "http/responsehead.h"

TEST(THttpRequestHead, GetHeadByteForByte) {
  TMyUrl url;
  url.Parse("scheme://srv:8080/d/p.jsp?a=1");
  THttpRequestHead head;
  head.UserAgent = "Agent/1.0";
  head.Cookie = "k=v";
  head.Build("GET", url);
  EXPECT_EQ(head.Stream,
            "GET /d/p.jsp?a=1 HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Accept-Language: zh-CN;q=0.5\r\n"
            "User-Agent: Agent/1.0\r\n"
            "Accept-Encoding: gzip, deflate\r\n"
            "Host: srv:8080\r\n"
            "Connection: Keep-Alive\r\n"
            "Cache-Control: no-cache\r\n"
            "Cookie: k=v\r\n"
            "\r\n");

  head.UserAgent.clear();
  head.Cookie.clear();
  head.Build("GET", url);
  EXPECT_EQ(head.Stream.find("User-Agent"), std::string::npos);
  EXPECT_EQ(head.Stream.find("Cookie"), std::string::npos);
  EXPECT_EQ(head.Stream.find(": \r\n"), std::string::npos);  // never an empty value

  head.Build("POST", url);
  EXPECT_NE(head.Stream.find("Host: srv:8080\r\nContent-Length: 0\r\nConnection"), std::string::npos);
  EXPECT_EQ(head.Stream.find("Content-Type"), std::string::npos);
  head.ContentType = "application/x-www-form-urlencoded";
  head.Build("POST", url);
  EXPECT_NE(head.Stream.find("Accept-Language: zh-CN;q=0.5\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
            std::string::npos);
}

TEST(THttpRequestHead, DefaultAgentIsComputedOnce) {
  EXPECT_EQ(DefaultUserAgent, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
  EXPECT_EQ(THttpRequestHead().UserAgent, DefaultUserAgent);
  // Without a home the agent would be empty now, but the text computed at start
  // stays as it was.
  const std::string home = getenv("HOME");
  setenv("HOME", "", 1);
  EXPECT_EQ(BuildUserAgent(), "");
  EXPECT_EQ(DefaultUserAgent, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
  EXPECT_EQ(THttpRequestHead().UserAgent, DefaultUserAgent);
  setenv("HOME", home.c_str(), 1);
}

namespace {

const std::string kHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "Set-Cookie: a=1\r\n"
    "Connection: Close\r\n"
    "Transfer-Encoding: Chunked\r\n"
    "Content-Length: 12\r\n"
    "set-cookie: b=2\r\n"
    "X-Colon: ::v:w \r\n"
    "\r\n"
    "BODY";

struct Parsed {
  bool recognised = false;
  bool complete = false;
  std::string status, reason, version;
  std::vector<std::string> headers;
  size_t body_at = 0;  // offset of the body in the whole input
  bool operator==(const Parsed&) const = default;
};

// Feeds `input` in pieces whose sizes `sizes` gives in turn (repeating the last).
Parsed FeedInPieces(const std::string& input, const std::vector<size_t>& sizes) {
  TParseResponseHead p;
  p.Reset();
  Parsed out;
  size_t at = 0, i = 0;
  while (at < input.size() && !p.HeadComplete) {
    size_t n = std::min(sizes[std::min(i++, sizes.size() - 1)], input.size() - at);
    out.recognised = p.Feed(input.data() + at, static_cast<int>(n));
    if (p.HeadComplete) out.body_at = at + static_cast<size_t>(p.BodyOffset);
    at += n;
  }
  out.complete = p.HeadComplete;
  out.status = p.StatusCode;
  out.reason = p.Reason;
  out.version = p.Version;
  out.headers = p.Headers;
  return out;
}

}  // namespace

TEST(TParseResponseHead, WholeHead) {
  TParseResponseHead p;
  ASSERT_TRUE(p.Feed(kHead.data(), static_cast<int>(kHead.size())));
  ASSERT_TRUE(p.HeadComplete);
  EXPECT_EQ(p.Version, "HTTP/1.1");
  EXPECT_EQ(p.StatusCode, "200");
  EXPECT_EQ(p.Reason, "OK");
  EXPECT_EQ(kHead.substr(static_cast<size_t>(p.BodyOffset)), "BODY");
  EXPECT_EQ(p.ContentType, "text/html");
  EXPECT_EQ(p.ContentLength, 12);
  EXPECT_EQ(p.Connection, TConnectionKind::Close);  // "Close" in any case
  EXPECT_TRUE(p.Chunked);                             // "Chunked" in any case
  EXPECT_EQ(p.Values("SET-COOKIE"), "a=1");           // first of the two, both kept
  EXPECT_EQ(p.Headers[1], "Set-Cookie=a=1");
  EXPECT_EQ(p.Headers[5], "set-cookie=b=2");
  EXPECT_EQ(p.Values("X-Colon"), "v:w");  // blanks and colons after the colon, blanks at the end
}

// Every split point of the head, and every piece size from 1 byte up, gives the
// same status, headers and body offset.
class SplitHead : public ::testing::TestWithParam<size_t> {};

TEST_P(SplitHead, SameResultAtThisSplit) {
  Parsed whole = FeedInPieces(kHead, {kHead.size()});
  ASSERT_TRUE(whole.complete);
  size_t split = GetParam();
  EXPECT_EQ(FeedInPieces(kHead, {split, kHead.size()}), whole) << "split at " << split;
  EXPECT_EQ(FeedInPieces(kHead, {split}), whole) << "pieces of " << split;
}

INSTANTIATE_TEST_SUITE_P(AllPoints, SplitHead, ::testing::Range<size_t>(1, 130));

TEST(TParseResponseHead, StatusLines) {
  struct Case {
    std::string head;
    bool recognised;
    std::string status, reason;
    size_t headers;
  } cases[] = {
      {"HTTP/1.1 200 \r\nA: 1\r\n\r\n", true, "200", "", 1},
      // Without the blank after the code the next line is still a header.
      {"HTTP/1.1 200\r\nA: 1\r\n\r\n", true, "200", "", 1},
      {"HTTP/1.0 404 Not Found\nA: 1\n\n", true, "404", "Not Found", 1},
      // Lines before the status line are passed over one by one, however split.
      {"garbage\r\nHTTP/1.1 200 OK\r\n  :\r\nA: 1\r\n\r\n", true, "200", "OK", 1},
      {"no status line at all\r\n\r\n", false, "", "", 0},
  };
  for (const Case& c : cases) {
    TParseResponseHead p;
    EXPECT_EQ(p.Feed(c.head.data(), static_cast<int>(c.head.size())), c.recognised) << c.head;
    EXPECT_EQ(p.StatusCode, c.status);
    EXPECT_EQ(p.Reason, c.reason);
    EXPECT_EQ(p.Headers.size(), c.headers);
    EXPECT_EQ(p.HeadComplete, c.recognised);
  }
}

TEST(TParseResponseHead, InterimResponseKeepsItsStatusAfterReset) {
  std::string h = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  TParseResponseHead p;
  ASSERT_TRUE(p.Feed(h.data(), static_cast<int>(h.size())));
  EXPECT_EQ(p.StatusCode, "100");
  int off = p.BodyOffset;
  p.Reset();
  EXPECT_EQ(p.StatusCode, "100");
  ASSERT_TRUE(p.Feed(h.data() + off, static_cast<int>(h.size()) - off));
  EXPECT_EQ(p.StatusCode, "200");
  EXPECT_EQ(h.substr(static_cast<size_t>(off + p.BodyOffset)), "ok");
}

TEST(TParseResponseHead, HostileHeads) {
  // A 1 MB header line and 100,000 header lines stop at the head limit.
  for (const std::string& h : {"HTTP/1.1 200 OK\r\nX: " + std::string(1 << 20, 'a') + "\r\n\r\n",
                               [] {
                                 std::string s = "HTTP/1.1 200 OK\r\n";
                                 for (int i = 0; i < 100000; ++i) s += "X-" + std::to_string(i) + ": v\r\n";
                                 return s + "\r\n";
                               }()}) {
    TParseResponseHead p;
    for (size_t at = 0; at < h.size(); at += 65536)
      p.Feed(h.data() + at, static_cast<int>(std::min<size_t>(65536, h.size() - at)));
    EXPECT_FALSE(p.HeadComplete);
    EXPECT_TRUE(p.HeadTooLarge);
  }
  // An impossible Last-Modified date is left out; the head is read as usual.
  std::string bad = "HTTP/1.1 200 OK\r\nLast-Modified: Thu, 01 Jan 2026 24:00:00 GMT\r\nContent-Length: 2\r\n\r\n";
  TParseResponseHead p;
  ASSERT_TRUE(p.Feed(bad.data(), static_cast<int>(bad.size())));
  EXPECT_TRUE(p.HeadComplete);
  EXPECT_EQ(p.LastModified, 0);
  EXPECT_EQ(p.ContentLength, 2);
}

TEST(TParseResponseHead, FramingFields) {
  struct Case {
    std::string field;
    int64_t length;
    bool given;
    bool chunked;
  } cases[] = {
      {"Content-Length: 10 ", 10, true, false},  // blanks at both ends are not part of a value
      {"Content-Length:\t0\t", 0, true, false},
      {"Content-Length: +5", 5, true, false},
      {"Content-Length: 99999999999999999999", INT64_MAX, true, false},  // beyond any limit, never wrapped
      {"Content-Length: -5", 0, false, false},
      {"Content-Length: 5x", 0, false, false},
      {"Transfer-Encoding: Chunked", 0, false, true},
      {"Transfer-Encoding: CHUNKED ", 0, false, true},
      {"Transfer-Encoding: gzip, chunked", 0, false, true},
      {"Transfer-Encoding: chunked, gzip", 0, false, false},
  };
  for (const Case& c : cases) {
    std::string h = "HTTP/1.1 200 OK\r\n" + c.field + "\r\n\r\n";
    TParseResponseHead p;
    p.Feed(h.data(), static_cast<int>(h.size()));
    ASSERT_TRUE(p.HeadComplete) << c.field;
    EXPECT_EQ(p.ContentLength, c.length) << c.field;
    EXPECT_EQ(p.ContentLengthGiven, c.given) << c.field;
    EXPECT_EQ(p.Chunked, c.chunked) << c.field;
  }
}
