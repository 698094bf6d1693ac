#pragma once
// quillvex-demo-site: a generated catalogue served on 127.0.0.1 in the comic
// site's page layout (UTF-8 pages, CR LF line ends), with JPEG pictures that carry
// their page label. Options add latency or fail requests: a share of them in
// arrival order, or by rules chosen per address and attempt, which give the same
// failures whatever the order of concurrent requests.
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace demo {

// The first `attempts` requests of an address are answered 503 (every request
// when `attempts` is negative). The addresses: the pictures whose page number is
// a multiple of `every`, or the one address `path` ("/pic/6/1/7.jpg").
struct FailRule {
  int every = 0;
  std::string path;
  int attempts = 0;
};

// "N:K" (the first K attempts of every N-th picture; K "all" for every attempt)
// or "PATH:K"; false when the text is neither.
bool ParseFailRule(const std::string& text, FailRule& rule);

// How the site answers a picture: the picture, or a broken answer in its place.
enum class PictureAnswer {
  Picture,
  Empty,        // 200 with no body
  Accepted,     // 202 with no body
  NotModified,  // 304
  Garbage,      // 200 "image/jpeg" with bytes that are no picture
  FakeJpeg,     // 200 "image/jpeg" with bytes that start like a JPEG and do not decode
};

// "picture", "empty", "202", "304", "garbage" or "fakejpeg"; false for anything else.
bool ParsePictureAnswer(const std::string& text, PictureAnswer& answer);

struct SiteOptions {
  int port = 0;              // 0: any free port
  int books = 600;
  int per_page = 20;         // books on one letter-index page
  int search_per_page = 100; // books on one page of search results
  int latency_ms = 0;        // added before every answer
  int fail_percent = 0;      // share of requests answered 503
  bool fail_pictures_only = false;
  std::vector<FailRule> fail_rules;
  PictureAnswer pictures = PictureAnswer::Picture;
  int picture_width = 600;
  int picture_height = 850;
  // Pages (by their number in the picture's address) drawn on their side:
  // picture_height wide and picture_width high, a spread drawn as one page.
  std::set<int> wide_pages;
};

class DemoSite {
 public:
  // Call on the main thread: pictures are drawn with Qt, which needs its
  // application object.
  explicit DemoSite(SiteOptions options);
  ~DemoSite();
  DemoSite(const DemoSite&) = delete;
  DemoSite& operator=(const DemoSite&) = delete;

  int port() const;
  std::string Root() const;  // "http://127.0.0.1:PORT"
  // Blocks serving until Stop (the program's main loop).
  void Wait();
  void Stop();
  // Changes at run time.
  void SetFailPercent(int percent);
  void SetLatency(int ms);
  void AddFailRule(const FailRule& rule);
  void SetPictureAnswer(PictureAnswer answer);
  // The site recovers: no rule fails a request any more.
  void ClearFailRules();
  // Every picture page names a new picture address from now on ("/pic/B/C/P-vN.jpg",
  // a picture marked "vN"); the addresses named before answer `gone_status`.
  void MovePictures(int gone_status = 404);
  // While held, every request is counted and then waits before its answer until
  // HoldRequests(false): a test can act while it knows a fetch is under way.
  void HoldRequests(bool hold);
  // How many requests of an address the site has received.
  int Attempts(const std::string& path) const;
  long Requests() const;
  // Requests whose path starts with `path_prefix` ("/pic/" counts the pictures).
  long Requests(const std::string& path_prefix) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace demo
