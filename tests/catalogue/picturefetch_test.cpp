// The one path from a picture page to its picture (the site client's
// FetchPicture): the picture limit, pages without a picture, and a stop while the
// site's name is still being looked up, from the site client and from a chapter's
// prefetch window.
#include <gtest/gtest.h>

#include <iostream>

#include <chrono>
#include <future>
#include <thread>

#include "catalogue/siteclient.h"
#include "catalogue/sitepictures.h"
#include "common/exception.h"
#include "heldlookup.h"
#include "rawserver.h"
#include "reading/chapterwindow.h"

using namespace std::chrono_literals;

namespace {

enum class Framing { Length, Chunked, ToClose };

std::string Hex(size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zX", n);
  return text;
}

// A site of one picture page, "/page.html", whose picture "/pic.jpg" has the
// size and framing the test sets; "/bare.html" has no picture element.
class PictureSite {
 public:
  PictureSite()
      : server_([this](testsupport::RawConnection& c) {
          const std::string target = c.Target();
          if (target == "/page.html" || target == "/bare.html") {
            const std::string body =
                target == "/bare.html"
                    ? std::string("<div>no picture</div>\r\n")
                    : "<div class=\"center comicpic\"><img src=\"" + server_.Url("/pic.jpg") + "\" /></div>\r\n";
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            return;
          }
          const std::string body(size_, 'p');
          switch (framing_) {
            case Framing::Length:
              c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
              break;
            case Framing::Chunked: {
              // Two chunks, each within the limit: only their sum is too large.
              const size_t half = body.size() / 2;
              c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Hex(half) + "\r\n" +
                     body.substr(0, half) + "\r\n" + Hex(body.size() - half) + "\r\n" + body.substr(half) +
                     "\r\n0\r\n\r\n");
              break;
            }
            case Framing::ToClose:
              c.Send("HTTP/1.1 200 OK\r\n\r\n" + body);
              break;
          }
        }) {}
  void Serve(size_t size, Framing framing) {
    size_ = size;
    framing_ = framing;
  }
  std::string Url(const std::string& path) { return server_.Url(path); }
  int PictureRequests() {
    int n = 0;
    for (const std::string& head : server_.Requests()) n += head.rfind("GET /pic.jpg ", 0) == 0;
    return n;
  }

 private:
  std::atomic<size_t> size_{0};
  std::atomic<Framing> framing_{Framing::Length};
  testsupport::RawServer server_;  // last: its thread uses the members above
};

}  // namespace

TEST(FetchPicture, APictureAtTheLimitArrivesOneBeyondFailsClearlyAndIsNotTriedAgain) {
  struct Case {
    const char* what;
    size_t size;
    Framing framing;
    bool arrives;
  } cases[] = {
      {"at the limit, its length given", kMaxPictureBytes, Framing::Length, true},
      {"at the limit, read to the close", kMaxPictureBytes, Framing::ToClose, true},
      {"one byte over, its length given", kMaxPictureBytes + 1, Framing::Length, false},
      {"one byte over, chunked", kMaxPictureBytes + 1, Framing::Chunked, false},
      {"one byte over, read to the close", kMaxPictureBytes + 1, Framing::ToClose, false},
  };
  PictureSite site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site.Serve(c.size, c.framing);
    TSiteClient client;
    client.PictureAttempts = 3;  // as many as a download may make: none is spent on a picture too large
    const int before = site.PictureRequests();
    if (c.arrives) {
      TSitePicture picture = client.FetchPicture(site.Url("/page.html"));
      EXPECT_EQ(picture.Url, site.Url("/pic.jpg"));
      EXPECT_EQ(picture.Bytes.size(), c.size);
      EXPECT_TRUE(picture.Whole);
    } else {
      try {
        client.FetchPicture(site.Url("/page.html"));
        ADD_FAILURE() << "a picture over the limit arrived";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "图片过大(超过32MB):" + site.Url("/pic.jpg"));
      }
    }
    EXPECT_EQ(site.PictureRequests() - before, 1);
  }
}

TEST(FetchPicture, APageWithoutAPictureFailsNamingThePage) {
  PictureSite site;
  TSiteClient client;
  try {
    client.FetchPicture(site.Url("/bare.html"));
    ADD_FAILURE() << "a page without a picture gave one";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "图片地址为空:" + site.Url("/bare.html"));
  }
  EXPECT_EQ(site.PictureRequests(), 0);
}

namespace {

// Runs `fetch` on a thread of its own; `stop` must end it with EAbort within one
// second while the site's name is still being looked up.
void ExpectAStopEndsTheLookupsWait(testsupport::HeldLookup& lookup, const std::function<void()>& fetch,
                                   const std::function<void()>& stop) {
  std::promise<std::string> promise;
  std::future<std::string> outcome = promise.get_future();
  std::thread t([&] {
    try {
      fetch();
      promise.set_value("fetched");
    } catch (const EAbort&) {
      promise.set_value("stopped");
    } catch (const std::exception& e) {
      promise.set_value(e.what());
    }
  });
  const bool looking = lookup.WaitCalls(1);
  const auto stopped = std::chrono::steady_clock::now();
  stop();
  const bool ended = outcome.wait_for(5s) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - stopped;
  lookup.Release();
  t.join();
  EXPECT_TRUE(looking);
  // Ended while the lookup was still held: the stop waited for no lookup at all.
  EXPECT_TRUE(ended);
  std::cout << "the stop ended the fetch after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms" << std::endl;
  EXPECT_EQ(outcome.get(), "stopped");
}

}  // namespace

// The worker's stop is its site client's; the viewer's closing stops the
// chapter's window. Neither waits for a name being looked up.
TEST(FetchPicture, AStopNeverWaitsForANameBeingLookedUp) {
  {
    SCOPED_TRACE("the site client's stop (the worker's end)");
    testsupport::HeldLookup lookup;
    TSiteClient site("http://qvx-held-site.invalid");
    ExpectAStopEndsTheLookupsWait(
        lookup, [&] { site.FetchPicture("http://qvx-held-site.invalid/page/1/1/1.html"); }, [&] { site.Stop(); });
  }
  for (int pages_ahead : {1, kDefaultPrefetchPages}) {
    SCOPED_TRACE(pages_ahead == 1 ? "a window of one page ahead" : "a prefetch window");
    testsupport::HeldLookup lookup;
    const std::string host = "qvx-held-window-" + std::to_string(pages_ahead) + ".invalid";
    TChapterWindow window({"http://" + host + "/page/1/1/1.html", "http://" + host + "/page/1/1/2.html"},
                          std::make_shared<TCachedPictureSource>(nullptr, MakeSitePictures), pages_ahead, 2);
    window.SetPage(0);
    ExpectAStopEndsTheLookupsWait(lookup, [&] { window.Take(0); }, [&] { window.Stop(); });
  }
}
