#pragma once
// A scripted proxy in front of the sample site: it forwards every GET and can
// answer in the site's place (a 429 with "Retry-After", a failure) or change a
// book's page (chapters added), and it records when each request came. Texts
// are UTF-8, as the site's.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class SiteProxy {
 public:
  explicit SiteProxy(const std::string& site_root);
  ~SiteProxy();
  SiteProxy(const SiteProxy&) = delete;
  SiteProxy& operator=(const SiteProxy&) = delete;

  std::string Root() const;  // "http://127.0.0.1:PORT"
  // The book page at `path` ("/comic/5/index.html") lists these chapters after its own.
  void AddChapters(const std::string& path, const std::vector<std::string>& titles);
  // The next `times` requests of `path` (every one when negative) are answered
  // `status`, with "Retry-After: `retry_after`" unless that is empty.
  void Answer(const std::string& path, int status, const std::string& retry_after, int times);
  // Stops answering in the site's place.
  void ClearAnswers();

  struct Request {
    std::string path;
    std::chrono::steady_clock::time_point at;
    int status;  // what the proxy answered
  };
  std::vector<Request> Requests() const;
  std::vector<Request> Requests(const std::string& prefix) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
