#include "http/dnscache.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "common/exception.h"
#include "http/socket.h"
#include "http/transaction.h"
#include "rawserver.h"
#include "tempdir.h"

using testsupport::TempDir;

TEST(TDnsCache, PreloadFileRules) {
  TempDir dir;
  testsupport::WriteFile(dir / "dns.txt",
                         "SRV1\t10.0.0.5\r\n"
                         "\r\n"
                         "three\t1.1.1.1\textra\n"
                         "spaces 2.2.2.2\r"
                         "srv1\t10.9.9.9\n"  // the first line for a name wins
                         "bad\tnot-an-address\n");
  TDnsCache cache;
  cache.LoadFromFile(dir / "dns.txt");
  EXPECT_EQ(cache.Count(), 2);
  int i = cache.IndexOf("srv1");
  ASSERT_GE(i, 0);
  EXPECT_EQ(cache.Item(i)->Address, inet_addr("10.0.0.5"));
  EXPECT_EQ(cache.Item(cache.IndexOf("BAD"))->Address, 0xFFFFFFFFu);
  EXPECT_EQ(cache.IndexOf("three"), -1);
  EXPECT_EQ(cache.IndexOf("spaces"), -1);
  EXPECT_EQ(cache.Item(99), nullptr);

  TDnsCache empty;
  empty.LoadFromFile(dir / "missing.txt");
  EXPECT_EQ(empty.Count(), 0);

  TTxtDatFile csv;
  testsupport::WriteFile(dir / "x.CSV", "a, b\nc,d,\n");
  ASSERT_TRUE(csv.LoadFromFile(dir / "x.CSV"));
  EXPECT_EQ(*csv.Row(0), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*csv.Row(1), (std::vector<std::string>{"c", "d"}));
}

TEST(TDnsCache, ConnectUsesTheProcessWideCache) {
  testsupport::RawServer server([](testsupport::RawConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  // A cached name is used without a lookup: this one exists nowhere else.
  DnsCache().AddText("qvx-cached.invalid", "127.0.0.1");
  TMyHttp http;
  std::string body, final_address;
  http.Get("http://QVX-CACHED.invalid:" + std::to_string(server.port()) + "/", body, final_address);
  EXPECT_EQ(body, "ok");

  // A name resolved once is kept, once, and used from then on (as the cached name
  // above shows). "127.1" is 127.0.0.1 written short: resolved without any
  // query, and by no other test.
  ASSERT_EQ(DnsCache().IndexOf("127.1"), -1);
  const int before = DnsCache().Count();
  TTcpClient first;
  first.Connect("127.1", static_cast<uint16_t>(server.port()));
  const int index = DnsCache().IndexOf("127.1");
  ASSERT_GE(index, 0);
  EXPECT_EQ(DnsCache().Item(index)->Address, inet_addr("127.0.0.1"));
  EXPECT_EQ(DnsCache().Count(), before + 1);
  TTcpClient second;
  second.Connect("127.1", static_cast<uint16_t>(server.port()));
  EXPECT_EQ(DnsCache().Count(), before + 1);
  EXPECT_EQ(DnsCache().IndexOf("127.1"), index);

  // A bad preloaded address fails at connect.
  DnsCache().AddText("qvx-bad.invalid", "nonsense");
  TTcpClient bad;
  EXPECT_THROW(bad.Connect("qvx-bad.invalid", 80), Exception);
  EXPECT_EQ(bad.ErrorCode, kErrConnect);
  EXPECT_EQ(bad.Handle, -1);
}
