#include "demosite.h"

#include <httplib.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "catalogue.h"

namespace demo {
namespace {

constexpr int kLatestBooks = 30;

// Builds a page that declares UTF-8 and ends every line with CR LF.
std::string Html(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=utf-8\" />\r\n<title>" + title + "</title>\r\n</head>\r\n<body>\r\n" + body +
         "</body>\r\n</html>\r\n";
}

std::string BookLink(const Book& b) { return "/comic/" + std::to_string(b.id) + "/index.html"; }

// The paging block carries only the total page count, e.g. "[共3页]".
std::string Paging(int pages) {
  return "<div class=\"paging center\">[共" + std::to_string(pages) + "页]<a href=\"#\">[首页]</a></div>\r\n";
}

// Wraps each occurrence of `key` in the highlight tag.
std::string Highlight(const std::string& title, const std::string& key) {
  // An empty key would be found again at the same offset, so the loop would never advance.
  if (key.empty()) return title;
  std::string out;
  size_t at = 0;
  // Each pass copies the text before the hit and a wrapped key, then resumes after the hit; "ab
  // ab" with key "ab" yields two wrapped keys around the single space.
  for (size_t hit; (hit = title.find(key, at)) != std::string::npos; at = hit + key.size())
    out += title.substr(at, hit - at) + "<font color='red'>" + key + "</font>";
  return out + title.substr(at);
}

// Creates a GUI application only when none exists, since drawing text into a QImage needs one; it
// is static so it lives until exit. Returns null when an application already existed.
QGuiApplication* EnsureGuiApplication() {
  if (QCoreApplication::instance()) return nullptr;
  // The offscreen platform lets the drawing run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "quillvex-demo-site";
  static char* argv[] = {arg0, nullptr};
  static QGuiApplication app(argc, argv);
  return &app;
}

}  // namespace

struct DemoSite::Impl {
  SiteOptions options;
  std::vector<Book> books;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // These atomics are set from the caller's thread and read by the server's handler threads.
  std::atomic<int> fail_percent{0};
  std::atomic<int> latency{0};
  std::atomic<PictureAnswer> picture_answer{PictureAnswer::Picture};
  std::atomic<int> picture_generation{0};  // the pictures' addresses moved this often
  std::atomic<int> gone_status{404};       // the answer of an address moved from
  std::atomic<long> requests{0};
  mutable std::mutex paths_mutex;
  std::map<std::string, long> requests_by_path;  // requests per address
  std::vector<FailRule> fail_rules;
  // Guarded by paths_mutex; handlers wait on released until it is false.
  bool holding = false;  // requests wait before their answer until released
  std::condition_variable released;
  std::mutex picture_mutex;
  // Guarded by picture_mutex and keyed by book/chapter/page/generation.
  std::map<std::string, std::string> pictures;  // cache of drawn JPEGs

  // Ids are 1-based, so "1" gives books[0]; atoi turns text that is not a number into 0, and 0 or
  // an id past the end gives null.
  const Book* FindBook(const std::string& id) const {
    int n = std::atoi(id.c_str());
    return n >= 1 && n <= static_cast<int>(books.size()) ? &books[static_cast<size_t>(n - 1)] : nullptr;
  }

  // The lock is held through the drawing, so concurrent requests for one picture draw it once; all
  // other drawing waits meanwhile.
  std::string Picture(int book, int chapter, int page, int generation) {
    std::string key = std::to_string(book) + "/" + std::to_string(chapter) + "/" + std::to_string(page) + "/" +
                      std::to_string(generation);
    std::lock_guard lock(picture_mutex);
    auto it = pictures.find(key);
    if (it != pictures.end()) return it->second;
    // Pages listed in wide_pages swap width and height.
    const bool wide = options.wide_pages.count(page) > 0;
    QImage img(wide ? options.picture_height : options.picture_width, wide ? options.picture_width : options.picture_height,
               QImage::Format_RGB32);
    // The hue shifts with book, chapter and generation: book 6, chapter 1, generation 0 gives (222
    // + 11) % 360 = 233.
    img.fill(QColor::fromHsv((book * 37 + chapter * 11 + generation * 120) % 360, 40, 245));
    QPainter p(&img);
    p.setPen(Qt::black);
    QFont f("WenQuanYi Micro Hei");
    f.setPixelSize(options.picture_width / 8);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter,
               QString::fromUtf8("第%1页").arg(page) + (generation ? QString(" v%1").arg(generation) : QString()));
    f.setPixelSize(options.picture_width / 24);
    p.setFont(f);
    p.drawText(img.rect().adjusted(10, 10, -10, -10), Qt::AlignTop | Qt::AlignLeft,
               QString::fromUtf8(books[static_cast<size_t>(book - 1)].title.c_str()) +
                   QString::fromUtf8(" 第%1话").arg(chapter));
    p.drawRect(img.rect().adjusted(4, 4, -5, -5));
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 85);
    return pictures[key] = bytes.toStdString();
  }

  // Whether a rule fails this request of `path`, the `attempt`-th of that address.
  bool RuleFails(const std::string& path, long attempt) {
    // The lock guards fail_rules, which AddFailRule and ClearFailRules change while requests
    // arrive.
    std::lock_guard lock(paths_mutex);
    int page = 0;
    // The page is read after the last slash; atoi stops at '-' or '.', so "/pic/6/1/12-v1.jpg"
    // gives 12. Other paths keep page 0, so only path rules can choose them.
    if (path.rfind("/pic/", 0) == 0) page = std::atoi(path.c_str() + path.rfind('/') + 1);
    for (const FailRule& r : fail_rules) {
      // A rule with no path picks every picture page that is a multiple of `every`; a rule with a
      // path picks that exact path.
      const bool chosen = r.path.empty() ? (r.every > 0 && page > 0 && page % r.every == 0) : r.path == path;
      // A negative attempts count fails every request. Otherwise only the first `attempts` fail:
      // with 2, requests 1 and 2 get 503 and the third passes, since counting starts at 1.
      if (chosen && (r.attempts < 0 || attempt <= r.attempts)) return true;
    }
    return false;
  }

  // Latency and injected failures, before every answer.
  bool Disturb(const httplib::Request& req, httplib::Response& res) {
    // The site-wide count also drives the percentage failures below.
    long n = ++requests;
    long attempt;
    {
      std::unique_lock lock(paths_mutex);
      // The request is counted before the hold, so a held request already shows in Requests and
      // Attempts.
      attempt = ++requests_by_path[req.path];
      // Bounded, so that a test that forgets to release cannot hang the site.
      released.wait_for(lock, std::chrono::seconds(60), [&] { return !holding; });
    }
    // The latency is paid after any hold and on every path.
    if (int ms = latency.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Rule failures come before the percentage check and do not depend on it.
    if (RuleFails(req.path, attempt)) {
      res.status = 503;
      res.set_content("busy", "text/plain");
      return true;
    }
    int fail = fail_percent.load();
    if (fail <= 0) return false;
    // With fail_pictures_only, the percentage applies only to /pic/ addresses.
    if (options.fail_pictures_only && req.path.rfind("/pic/", 0) != 0) return false;
    // The percentage spreads failures evenly over requests. With fail = 30, request 1 gives 37 and
    // passes, request 2 gives 74 and passes, and request 3 gives 11 and fails.
    if ((n * 37) % 100 < fail) {
      res.status = 503;
      res.set_content("busy", "text/plain");
      return true;
    }
    return false;
  }

  void Routes();
};

void DemoSite::Impl::Routes() {
  auto page = [](httplib::Response& res, const std::string& html) {
    res.set_content(html, "text/html; charset=utf-8");
  };

  // Lists the newest books first, up to kLatestBooks.
  server.Get("/", [this, page](const httplib::Request& req, httplib::Response& res) {
    if (Disturb(req, res)) return;
    std::string body = "<div class=\"latest\">\r\n";
    for (int i = 0; i < kLatestBooks && i < static_cast<int>(books.size()); ++i) {
      const Book& b = books[books.size() - 1 - static_cast<size_t>(i)];
      body += "<li><span class=\"allfloatleft\"> <a href=\"" + BookLink(b) + "\" title=\"" + b.title + "\">" +
              b.title + "</a></span></li>\r\n";
    }
    page(res, Html("最新漫画", body + "</div>\r\n"));
  });

  server.Get("/folder/folderList2.jsp", [this, page](const httplib::Request& req, httplib::Response& res) {
    if (Disturb(req, res)) return;
    std::string letter = req.get_param_value("letter");
    // A missing or bad page parameter gives atoi 0, which is raised to 1.
    int index = std::max(1, std::atoi(req.get_param_value("page").c_str()));
    std::vector<const Book*> hits;
    for (const Book& b : books)
      if (!letter.empty() && b.letter == std::toupper(static_cast<unsigned char>(letter[0]))) hits.push_back(&b);
    const int per_page = std::max(1, options.per_page);
    // Ceiling division with at least one page: 25 hits at 10 per page give 3.
    int pages = std::max<int>(1, (static_cast<int>(hits.size()) + per_page - 1) / per_page);
    std::string body = "<ul>\r\n";
    // A navigation entry in the item layout that readers must skip.
    body += std::string(16, ' ') + "\t<a href=\"/folder/folderList2.jsp?letter=" + letter +
            "\" target=\"_blank\">[" + letter + "]</a>\r\n";
    // A page past the last yields an empty list, since this index is not clamped as the search is.
    for (size_t i = static_cast<size_t>((index - 1) * per_page);
         i < hits.size() && i < static_cast<size_t>(index * per_page); ++i)
      body += std::string(16, ' ') + "\t<a href=\"" + BookLink(*hits[i]) + "\" target=\"_blank\">" + hits[i]->title +
              "</a>\r\n";
    page(res, Html("字母索引", body + "</ul>\r\n" + Paging(pages)));
  });

  server.Get("/Result", [this, page](const httplib::Request& req, httplib::Response& res) {
    if (Disturb(req, res)) return;
    std::string key = req.get_param_value("searchstr");
    // The search is a byte substring match on the UTF-8 author or title.
    bool by_author = req.get_param_value("searchtype") == "author";
    std::vector<const Book*> hits;
    for (const Book& b : books)
      if (!key.empty() && (by_author ? b.author.find(key) : b.title.find(key)) != std::string::npos) hits.push_back(&b);
    std::string body;
    // Only author searches carry the count block.
    if (by_author)
      body += "<div class=\"result\">搜到 <strong class=\"red\">" + std::to_string(hits.size()) +
              "</strong> 部相关漫画</div>\r\n";
    const std::string lead = "    \t" + std::string(11, ' ') + "\t\t\t";
    // Paged as the letter index is, by "page", with more books on a page.
    const int per_page = std::max(1, options.search_per_page);
    const int pages = std::max<int>(1, (static_cast<int>(hits.size()) + per_page - 1) / per_page);
    // Clamped, so page 0 or a page past the end shows the first or the last page.
    const int index = std::clamp(std::atoi(req.get_param_value("page").c_str()), 1, pages);
    for (size_t i = static_cast<size_t>((index - 1) * per_page);
         i < hits.size() && i < static_cast<size_t>(index * per_page); ++i)
      body += lead + "<a href=\"" + BookLink(*hits[i]) + "\" target=\"_blank\">" +
              (by_author ? hits[i]->title : Highlight(hits[i]->title, key)) + "</a>\r\n";
    page(res, Html("搜索结果", body + Paging(pages)));
  });

  server.Get(R"(/comic/(\d+)/index\.html)", [this, page](const httplib::Request& req, httplib::Response& res) {
    if (Disturb(req, res)) return;
    // An unknown id answers 404 with no body.
    const Book* b = FindBook(req.matches[1]);
    if (!b) {
      res.status = 404;
      return;
    }
    std::string body = "<h1>" + b->title + "</h1>\r\n<p>作者：" + b->author + "</p>\r\n";
    for (size_t c = 0; c < b->chapters.size(); ++c)
      body += std::string(8, '\t') + "<a href=\"" + std::to_string(c + 1) + ".html\" target=\"_blank\"><span class=\"red\">" +
              b->chapters[c].title + "</span></a>\r\n";
    page(res, Html(b->title, body));
  });

  server.Get(R"(/comic/(\d+)/(\d+)\.html)", [this, page](const httplib::Request& req, httplib::Response& res) {
    if (Disturb(req, res)) return;
    const Book* b = FindBook(req.matches[1]);
    int c = std::atoi(req.matches[2].str().c_str());
    // Chapter numbers are 1-based and must exist in the book.
    if (!b || c < 1 || c > static_cast<int>(b->chapters.size())) {
      res.status = 404;
      return;
    }
    std::string list;
    // For 3 pages this gives '1.html','2.html','3.html'.
    for (int p = 1; p <= b->chapters[static_cast<size_t>(c - 1)].pages; ++p)
      list += (p > 1 ? "," : "") + std::string("'") + std::to_string(p) + ".html'";
    std::string body = "<script type=\"text/javascript\">\r\nvar pictree = [" + list + "];\r\n</script>\r\n" +
                       "<input type=\"hidden\" name=\"thePath\" id=\"thePath\" value=\"page/" + std::to_string(b->id) +
                       "/" + std::to_string(c) + "/\" />\r\n";
    page(res, Html(b->title, body));
  });

  server.Get(R"(/page/(\d+)/(\d+)/(\d+)\.html)", [this, page](const httplib::Request& req, httplib::Response& res) {
    if (Disturb(req, res)) return;
    // The picture address is built from the Host header, so it points back at whatever host and
    // port the client used.
    std::string host = req.get_header_value("Host");
    const int generation = picture_generation.load();
    std::string src = "http://" + host + "/pic/" + req.matches[1].str() + "/" + req.matches[2].str() + "/" +
                      req.matches[3].str() + (generation ? "-v" + std::to_string(generation) : std::string()) + ".jpg";
    page(res, Html("page", "<div class=\"center comicpic\"><img id=\"pic\" src=\"" + src + "\" /></div>\r\n"));
  });

  server.Get(R"(/pic/(\d+)/(\d+)/(\d+)(?:-v(\d+))?\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
    if (Disturb(req, res)) return;
    // An address with no suffix is generation 0.
    const int generation = req.matches[4].matched ? std::atoi(req.matches[4].str().c_str()) : 0;
    // Any generation other than the current one gets gone_status before the book and page are
    // checked.
    if (generation != picture_generation.load()) {
      res.status = gone_status.load();
      return;
    }
    const Book* b = FindBook(req.matches[1]);
    int c = std::atoi(req.matches[2].str().c_str());
    int p = std::atoi(req.matches[3].str().c_str());
    if (!b || c < 1 || c > static_cast<int>(b->chapters.size()) || p < 1 ||
        p > b->chapters[static_cast<size_t>(c - 1)].pages) {
      res.status = 404;
      return;
    }
    // Only the Picture answer draws anything; the others return fixed bodies or bare statuses.
    switch (picture_answer.load()) {
      case PictureAnswer::Picture:
        res.set_content(Picture(b->id, c, p, generation), "image/jpeg");
        break;
      case PictureAnswer::Empty:
        res.set_content("", "image/jpeg");
        break;
      case PictureAnswer::Accepted:
        res.status = 202;
        break;
      case PictureAnswer::NotModified:
        res.status = 304;
        break;
      case PictureAnswer::Garbage:
        res.set_content("this is not a picture, only text in its place", "image/jpeg");
        break;
      case PictureAnswer::FakeJpeg:
        res.set_content(std::string("\xff\xd8\xff\xe0", 4) + std::string(2000, 'j'), "image/jpeg");
        break;
    }
  });
}

DemoSite::DemoSite(SiteOptions options) : impl_(std::make_unique<Impl>()) {
  // Runs before any handler draws a picture.
  EnsureGuiApplication();
  impl_->options = options;
  impl_->fail_percent = options.fail_percent;
  impl_->latency = options.latency_ms;
  impl_->fail_rules = options.fail_rules;
  impl_->picture_answer = options.pictures;
  // books is assigned only here, before the server thread starts, and handlers then only read it.
  impl_->books = GenerateCatalogue(options.books);
  // Line ends of the pages are CR LF, as the item patterns expect.
  impl_->Routes();
  if (options.port == 0) {
    // A failed bind leaves port at zero or below, and the check below throws.
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  } else if (impl_->server.bind_to_port("127.0.0.1", options.port)) {
    impl_->port = options.port;
  }
  if (impl_->port <= 0) throw std::runtime_error("quillvex-demo-site: cannot listen on 127.0.0.1");
  // The thread reaches the server through impl_, which the destructor keeps alive until Stop has
  // joined it.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop before the server runs would be lost; wait until it accepts.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

DemoSite::~DemoSite() { Stop(); }

int DemoSite::port() const { return impl_->port; }
// Root has no trailing slash, so callers append paths that start with '/'.
std::string DemoSite::Root() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
void DemoSite::Wait() {
  if (impl_->thread.joinable()) impl_->thread.join();
}
void DemoSite::Stop() {
  // Released first, so handlers blocked in Disturb wake and finish before the join waits on the
  // server thread.
  HoldRequests(false);
  impl_->server.stop();
  Wait();
}
void DemoSite::SetFailPercent(int percent) { impl_->fail_percent = percent; }
void DemoSite::SetLatency(int ms) { impl_->latency = ms; }
// Counts every request, including ones answered 503.
long DemoSite::Requests() const { return impl_->requests; }
// Sums the per-path counts whose path starts with the prefix; "/pic/" counts every picture
// request.
long DemoSite::Requests(const std::string& path_prefix) const {
  std::lock_guard lock(impl_->paths_mutex);
  long n = 0;
  for (const auto& [path, count] : impl_->requests_by_path)
    if (path.rfind(path_prefix, 0) == 0) n += count;
  return n;
}

void DemoSite::AddFailRule(const FailRule& rule) {
  std::lock_guard lock(impl_->paths_mutex);
  impl_->fail_rules.push_back(rule);
}

void DemoSite::SetPictureAnswer(PictureAnswer answer) { impl_->picture_answer = answer; }

void DemoSite::ClearFailRules() {
  std::lock_guard lock(impl_->paths_mutex);
  impl_->fail_rules.clear();
}

// The next page HTML names the new generation; requests for older picture addresses get
// gone_status.
void DemoSite::MovePictures(int gone_status) {
  impl_->gone_status = gone_status;
  ++impl_->picture_generation;
}

// Returns 0 for a path never requested.
int DemoSite::Attempts(const std::string& path) const {
  std::lock_guard lock(impl_->paths_mutex);
  auto it = impl_->requests_by_path.find(path);
  return it == impl_->requests_by_path.end() ? 0 : static_cast<int>(it->second);
}

// The flag changes under the mutex the waiters use, and the notify follows, so no waiter misses a
// release.
void DemoSite::HoldRequests(bool hold) {
  {
    std::lock_guard lock(impl_->paths_mutex);
    impl_->holding = hold;
  }
  impl_->released.notify_all();
}

// Leaves `answer` untouched and returns false for an unknown name.
bool ParsePictureAnswer(const std::string& text, PictureAnswer& answer) {
  const std::pair<const char*, PictureAnswer> names[] = {{"picture", PictureAnswer::Picture},
                                                         {"empty", PictureAnswer::Empty},
                                                         {"202", PictureAnswer::Accepted},
                                                         {"304", PictureAnswer::NotModified},
                                                         {"garbage", PictureAnswer::Garbage},
                                                         {"fakejpeg", PictureAnswer::FakeJpeg}};
  for (const auto& [name, value] : names)
    if (text == name) {
      answer = value;
      return true;
    }
  return false;
}

// Reads "what:count", where what is a path or a page step and count is a number or "all".
// "/comic/6/1.html:2" fails that path twice, and "5:all" always fails every fifth picture page.
// rfind keeps any earlier colon in the path.
bool ParseFailRule(const std::string& text, FailRule& rule) {
  const size_t colon = text.rfind(':');
  // Rejects text with no colon, an empty path or step, or an empty count.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  const std::string what = text.substr(0, colon), count = text.substr(colon + 1);
  FailRule r;
  if (count == "all") {
    r.attempts = -1;
  } else {
    // Only digits, and at most six of them, so atoi cannot overflow.
    if (count.find_first_not_of("0123456789") != std::string::npos || count.size() > 6) return false;
    r.attempts = std::atoi(count.c_str());
  }
  if (what[0] == '/') {
    r.path = what;
  } else {
    if (what.find_first_not_of("0123456789") != std::string::npos || what.size() > 6) return false;
    r.every = std::atoi(what.c_str());
    // A step of 0 is rejected, since RuleFails never chooses a rule whose step is not positive.
    if (r.every <= 0) return false;
  }
  // `rule` is written only when the whole text parsed.
  rule = r;
  return true;
}

}  // namespace demo
