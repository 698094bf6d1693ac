#include "http/dnscache.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <iostream>

#include <future>
#include <thread>

#include "common/exception.h"
#include "heldlookup.h"
#include "http/abortsignal.h"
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

// A stop while a name is being looked up ends the connect at once; the lookup
// goes on by itself, and the next connect to that name waits for it (or takes
// what it found) instead of starting another.
TEST(TDnsCache, AStopEndsTheWaitForALookupAndTheLookupIsNotLost) {
  using namespace std::chrono_literals;
  testsupport::RawServer server([](testsupport::RawConnection&) {});
  const auto port = static_cast<uint16_t>(server.port());
  testsupport::HeldLookup lookup;
  auto abort = std::make_shared<TAbortSignal>();
  TTcpClient stopped;
  stopped.SetAbortSignal(abort);
  std::promise<std::string> outcome;
  std::future<std::string> stopped_outcome = outcome.get_future();
  std::thread first([&] {
    try {
      stopped.Connect("qvx-held-stop.invalid", port);
      outcome.set_value("connected");
    } catch (const EAbort&) {
      outcome.set_value("aborted");
    } catch (const std::exception& e) {
      outcome.set_value(e.what());
    }
  });
  ASSERT_TRUE(lookup.WaitCalls(1));
  const auto raised = std::chrono::steady_clock::now();
  abort->Raise();
  const bool ended = stopped_outcome.wait_for(5s) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - raised;

  TTcpClient second;
  std::thread again([&] { second.Connect("QVX-HELD-STOP.invalid", port); });
  lookup.Release();
  first.join();
  again.join();
  // Ended while the lookup was still held: the stop waited for no lookup at all.
  EXPECT_TRUE(ended);
  std::cout << "the stop ended the connect after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms" << std::endl;
  EXPECT_EQ(stopped_outcome.get(), "aborted");
  EXPECT_EQ(stopped.Handle, -1);
  EXPECT_GE(second.Handle, 0);  // connected
  EXPECT_EQ(lookup.Calls(), 1);
  const int index = DnsCache().IndexOf("qvx-held-stop.invalid");
  ASSERT_GE(index, 0);
  EXPECT_EQ(DnsCache().Item(index)->Address, inet_addr("127.0.0.1"));
}
