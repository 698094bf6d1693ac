// Ordinary pages, gzip and chunked bodies from a real third-party HTTP server.
#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/exception.h"
#include "http/transaction.h"

namespace {

// Runs a cpp-httplib server on a free loopback port in its own thread; the constructor returns
// only once the server reports that it is running, so requests made right afterwards do not race
// its startup.
class HttplibServer {
 public:
  HttplibServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, so the join does not hang; the object must outlive
  // every request made against it.
  ~HttplibServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

TEST(SiteServer, PagesGzipAndChunked) {
  std::string big;
  // Twenty thousand list lines, a few hundred KB in all, so that compression and many chunks
  // really occur.
  for (int i = 0; i < 20000; ++i) big += "<li>line " + std::to_string(i) + "</li>\r\n";
  HttplibServer s;
  s.server().Get("/page", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<html>\xE6\xBC\xAB\xE7\x94\xBB</html>", "text/html; charset=utf-8");
  });
  // cpp-httplib compresses when the request accepts gzip.
  s.server().Get("/big", [&](const httplib::Request&, httplib::Response& r) { r.set_content(big, "text/html"); });
  s.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= big.size()) {
        sink.done();
        return true;
      }
      // Chunk sizes run from 1000 to 1776 bytes depending on the offset, so boundaries fall
      // irregularly: offset 0 sends 1000 bytes, offset 1000 sends 1000 + 223 = 1223, and the last
      // chunk is clipped to what remains.
      size_t n = std::min<size_t>(1000 + offset % 777, big.size() - offset);
      sink.write(big.data() + offset, n);
      return true;
    });
  });

  THttpGet get;
  THtmlParse page;
  std::string final_address;
  ASSERT_TRUE(get.Get(s.Url("/page"), page, "utf-8", final_address));
  EXPECT_EQ(page.Text(), "<html>漫画</html>");
  EXPECT_EQ(final_address, s.Url("/page"));

  TMyHttp http;
  std::string body;
  http.Get(s.Url("/big"), body, final_address);
  EXPECT_EQ(http.Response.Values("Content-Encoding"), "gzip");
  EXPECT_EQ(body, big);
  http.Get(s.Url("/chunked"), body, final_address);
  EXPECT_TRUE(http.Response.Chunked);
  EXPECT_EQ(body, big);
  // A 404 throws, yet StatusCode still holds the server's status afterwards.
  EXPECT_THROW(http.Get(s.Url("/missing"), body, final_address), Exception);
  EXPECT_EQ(http.StatusCode, 404);
}
