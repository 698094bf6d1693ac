#pragma once
// quillvex-demo-site: a generated catalogue served on 127.0.0.1 in the comic
// site's page layout (UTF-8 pages, CR LF line ends), with JPEG pictures that carry
// their page label. Options add latency or fail a share of requests.
#include <atomic>
#include <memory>
#include <string>

namespace demo {

struct SiteOptions {
  int port = 0;              // 0: any free port
  int books = 600;
  int per_page = 20;         // books on one letter-index page
  int latency_ms = 0;        // added before every answer
  int fail_percent = 0;      // share of requests answered 503
  bool fail_pictures_only = false;
  int picture_width = 600;
  int picture_height = 850;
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
  long Requests() const;
  // Requests whose path starts with `path_prefix` ("/pic/" counts the pictures).
  long Requests(const std::string& path_prefix) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace demo
