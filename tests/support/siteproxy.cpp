/*
 * Puts an HTTP proxy on loopback in front of a test site: each GET is logged, then either answered
 * with a scripted status or forwarded to the site, with extra chapter links added to chosen pages.
 * The scripts, the additions and the log live in Impl under one mutex, shared between the server
 * thread and the test.
 */
#include "siteproxy.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

namespace testsupport {

struct SiteProxy::Impl {
  struct Scripted {
    int status;
    std::string retry_after;
    int times;
  };
  httplib::Server server;
  std::string site_host;
  int site_port = 0;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, std::vector<std::string>> added;
  std::map<std::string, Scripted> answers;
  std::vector<Request> requests;
};

SiteProxy::SiteProxy(const std::string& site_root) : impl_(std::make_unique<Impl>()) {
  const std::string hostport = site_root.substr(site_root.find("://") + 3);
  impl_->site_host = hostport.substr(0, hostport.find(':'));
  impl_->site_port = std::stoi(hostport.substr(hostport.find(':') + 1));
  impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Impl& p = *impl_;
    {
      std::lock_guard lock(p.mutex);
      auto it = p.answers.find(req.path);
      // times counts down with each scripted answer, so 2 gives two such answers and then
      // forwarding; a negative value never runs out, and 0 always forwards.
      if (it != p.answers.end() && it->second.times != 0) {
        if (it->second.times > 0) --it->second.times;
        res.status = it->second.status;
        if (!it->second.retry_after.empty()) res.set_header("Retry-After", it->second.retry_after);
        res.set_content("busy", "text/plain");
        p.requests.push_back({req.path, std::chrono::steady_clock::now(), res.status});
        return;
      }
      // A forwarded request is logged with status 0 until the site answers.
      p.requests.push_back({req.path, std::chrono::steady_clock::now(), 0});
    }
    httplib::Client site(p.site_host, p.site_port);
    // The target keeps the query string; the bare path is used only when the target is empty.
    std::string target = req.target.empty() ? req.path : req.target;
    auto answer = site.Get(target);
    if (!answer) {
      res.status = 502;
      return;
    }
    std::string body = answer->body;
    {
      std::lock_guard lock(p.mutex);
      auto it = p.added.find(req.path);
      if (it != p.added.end()) {
        std::string lines;
        // Links are numbered from 101 in each response, so two titles link to 101.html and
        // 102.html; they go just before </body>, and a page without it passes unchanged.
        int n = 100;
        for (const std::string& title : it->second)
          lines += std::string(8, '\t') + "<a href=\"" + std::to_string(++n) +
                   ".html\" target=\"_blank\"><span class=\"red\">" + title + "</span></a>\r\n";
        const size_t end = body.find("</body>");
        if (end != std::string::npos) body.insert(end, lines);
      }
      p.requests.back().status = answer->status;
    }
    res.status = answer->status;
    res.set_content(body, answer->get_header_value("Content-Type"));
  });
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("SiteProxy: cannot listen on 127.0.0.1");
  // Waiting for is_running means requests made right after construction reach a listening server.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SiteProxy::~SiteProxy() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string SiteProxy::Root() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void SiteProxy::AddChapters(const std::string& path, const std::vector<std::string>& titles) {
  std::lock_guard lock(impl_->mutex);
  auto& list = impl_->added[path];
  // Titles add up across calls, whereas Answer replaces a path's earlier script.
  list.insert(list.end(), titles.begin(), titles.end());
}

void SiteProxy::Answer(const std::string& path, int status, const std::string& retry_after, int times) {
  std::lock_guard lock(impl_->mutex);
  impl_->answers[path] = {status, retry_after, times};
}

void SiteProxy::ClearAnswers() {
  std::lock_guard lock(impl_->mutex);
  impl_->answers.clear();
}

std::vector<SiteProxy::Request> SiteProxy::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<SiteProxy::Request> SiteProxy::Requests(const std::string& prefix) const {
  std::vector<Request> out;
  for (const Request& r : Requests())
    if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
  return out;
}

}  // namespace testsupport
