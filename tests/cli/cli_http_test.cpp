// qvx and the HTTP client as its users meet them: a home page cut short fails the
// command instead of listing part of it; qvx get writes a body as it arrives,
// retries only while nothing is out, holds no body in memory, and works with
// its standard input closed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/cli.h"
#include "demosite.h"
#include "forked.h"
#include "downloads/partarchive.h"
#include "http/transaction.h"
#include "platform/folders.h"
#include "rawserver.h"
#include "tempdir.h"
#include "wait.h"
#include "waits.h"

extern char** environ;

namespace {

using testsupport::RawConnection;
using testsupport::RawServer;

struct Result {
  int status;
  std::string out, err;
};

Result Qvx(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = cli::Run(args, out, err);
  return {status, out.str(), err.str()};
}

// The sample site's home page, as bytes.
std::string HomePage(const demo::DemoSite& site) {
  TMyHttp http;
  std::string body, final_address;
  http.Get(site.Root() + "/", body, final_address);
  return body;
}

size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

TEST(QvxHttp, LatestFailsOnAHomePageCutShort) {
  testsupport::TempDir dir;
  platform::SetProgramFolder(dir.path());
  demo::DemoSite site{demo::SiteOptions{}};
  const std::string page = HomePage(site);
  ASSERT_GT(page.size(), 2000u);

  // The whole page lists every book; the same page announced whole and cut off
  // after 2,000 bytes lists none of them, on every attempt.
  for (size_t sent : {page.size(), size_t{2000}}) {
    RawServer server([&](RawConnection& c) {
      c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
             std::to_string(page.size()) + "\r\n\r\n" + page.substr(0, sent));
    });
    const std::string root = server.Url("");
    Result r = Qvx({"--site", root, "latest"});
    if (sent == page.size()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(CountLines(r.out), 31u);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "qvx: 请求[" + root + "], 异常[接收封包不完整]\n");
      EXPECT_EQ(server.Connections(), 3);
    }
  }
  platform::SetProgramFolder("");
}

namespace {

struct Spawned {
  int exit_status = -1;
  long max_rss_kb = 0;  // the child's own peak resident size
};

// Runs the built qvx with its standard output to `out_path` (and its standard
// error to `err_path` when given), and standard input closed when asked.
Spawned RunQvx(std::vector<std::string> args, const std::string& out_path, bool close_stdin,
               const std::string& err_path = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (close_stdin) posix_spawn_file_actions_addclose(&actions, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!err_path.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), QVX_BINARY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Spawned r;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, QVX_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  r.max_rss_kb = usage.ru_maxrss;
  return r;
}

// An output that says when a text has reached it.
class WatchedOutput : public std::stringbuf {
 public:
  WatchedOutput(std::string awaited, httptest::Latch& seen) : awaited_(std::move(awaited)), seen_(seen) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize put = std::stringbuf::xsputn(s, n);
    if (str().find(awaited_) != std::string::npos) seen_.Set();
    return put;
  }

 private:
  std::string awaited_;
  httptest::Latch& seen_;
};

// `text` as a gzip member in two pieces: the first decodes whole on its own.
std::pair<std::string, std::string> GzipInTwo(const std::string& first, const std::string& second) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  auto deflate_piece = [&](const std::string& in, int flush) {
    std::string out(1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  std::pair<std::string, std::string> pieces{deflate_piece(first, Z_SYNC_FLUSH), deflate_piece(second, Z_FINISH)};
  deflateEnd(&z);
  return pieces;
}

std::string Chunk(const std::string& data) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

}  // namespace

TEST(QvxHttp, GetWritesTheBodyAsItArrivesDecoded) {
  // The first half of a gzip body in chunks, then a wait until qvx has written
  // it out decoded; only then the rest.
  const auto [first, second] = GzipInTwo("first half, ", "second half");
  httptest::Latch seen;
  bool seen_before_the_rest = false;
  RawServer server([&](RawConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" + Chunk(first));
    seen_before_the_rest = seen.Wait(std::chrono::seconds(10));
    c.Send(Chunk(second) + "0\r\n\r\n");
  });
  WatchedOutput watched("first half, ", seen);
  std::ostream out(&watched);
  std::ostringstream err;
  EXPECT_EQ(cli::Run({"get", server.Url("/z")}, out, err), 0) << err.str();
  EXPECT_TRUE(seen_before_the_rest);
  EXPECT_EQ(watched.str(), "first half, second half");
  EXPECT_EQ(err.str(), "status 200\nfinal " + server.Url("/z") + "\n");
}

TEST(QvxHttp, GetRetriesUntilTheFirstByteIsOut) {
  // Cut before any body byte: tried again, and the second answer is written.
  int n = 0;
  RawServer flaky([&](RawConnection& c) {
    if (n++ == 0) return c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"), void();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole");
  });
  Result r = Qvx({"get", flaky.Url("/f")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "whole");
  EXPECT_EQ(flaky.Connections(), 2);

  // Cut after five bytes are out: an error, and no second attempt.
  RawServer cut([](RawConnection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345"); });
  r = Qvx({"get", cut.Url("/c")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "12345");
  EXPECT_EQ(r.err, "qvx: 请求[" + cut.Url("/c") + "], 异常[接收封包不完整]\n");
  EXPECT_EQ(cut.Connections(), 1);

  // Only the answer's own body is written: not a redirect's, not an error's.
  RawServer moved([](RawConnection& c) {
    if (c.Target() == "/old")
      c.Send("HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 5\r\n\r\nmoved");
    else
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ntarget");
  });
  r = Qvx({"get", moved.Url("/old")});
  EXPECT_EQ(r.out, "target");
  EXPECT_NE(r.err.find("final " + moved.Url("/new")), std::string::npos) << r.err;
  RawServer missing([](RawConnection& c) { c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"); });
  r = Qvx({"get", missing.Url("/m")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qvx: 请求[" + missing.Url("/m") + "], 异常[HTTP错误[404]]\n");
}

TEST(QvxHttp, GetHoldsNoBodyInMemory) {
  // The same program for a body of 5 bytes and one of 64 MiB: its peak may not
  // grow by anything like the body.
  constexpr size_t kBig = 64 << 20;
  const std::string block(1 << 20, 'q');
  RawServer server([&](RawConnection& c) {
    if (c.Target() == "/small") return c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nsmall"), void();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBig) + "\r\n\r\n");
    for (size_t sent = 0; sent < kBig && c.Send(block); sent += block.size()) {
    }
  });
  testsupport::TempDir dir;
  const Spawned small = RunQvx({"--folder", dir.path(), "get", server.Url("/small")}, dir.path() + "/small", false);
  const Spawned big = RunQvx({"--folder", dir.path(), "get", server.Url("/big")}, dir.path() + "/big", false);
  ASSERT_EQ(small.exit_status, 0);
  ASSERT_EQ(big.exit_status, 0);
  EXPECT_EQ(std::filesystem::file_size(dir.path() + "/big"), kBig);
  EXPECT_LT(big.max_rss_kb - small.max_rss_kb, 16 * 1024) << big.max_rss_kb << " KiB against " << small.max_rss_kb;
}

namespace {

// A site of hostile catalogue pages: more records than their limit, or more
// bytes than a catalogue page may have.
class HostilePages {
 public:
  HostilePages()
      : server_([this](RawConnection& c) {
          std::string target = c.Target();
          target = target.substr(0, target.find('?'));
          const auto it = pages_.find(target);
          const std::string& body = it == pages_.end() ? pages_.at("/small.html") : it->second;
          c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
          for (size_t at = 0; at < body.size() && c.Send(body.substr(at, 1 << 20)); at += 1 << 20) {
          }
        }) {}
  std::string Url(const std::string& path) const { return server_.Url(path); }

  // Runs the real qvx on each case: the command fails naming the limit, and
  // its peak stays near a small page's (the records refused never take memory).
  void Expect(const std::vector<std::pair<std::vector<std::string>, std::string>>& cases) {
    testsupport::TempDir dir;
    const std::string root = Url("");
    const Spawned small = RunQvx({"--folder", dir.path(), "--site", root, "pages", Url("/small.html")},
                                 dir.path() + "/out", false);
    ASSERT_EQ(small.exit_status, 0);
    for (const auto& [command, error] : cases) {
      SCOPED_TRACE(command[0] + " " + command[1]);
      std::vector<std::string> args = {"--folder", dir.path(), "--site", root};
      args.insert(args.end(), command.begin(), command.end());
      const auto start = std::chrono::steady_clock::now();
      const Spawned run = RunQvx(args, dir.path() + "/out", false, dir.path() + "/err");
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(testsupport::ReadFile(dir.path() + "/err"), "qvx: " + error + "\n");
      std::cout << command[0] << " " << command[1] << ": " << took.count() << " ms, peak "
                << run.max_rss_kb / 1024 << " MiB (a small page: " << small.max_rss_kb / 1024 << " MiB)" << std::endl;
      // Near the page limit's cost, far from the records refused (a 20 MB page of
      // commas took 2.4 GB when its records were made).
      EXPECT_LT(run.max_rss_kb - small.max_rss_kb, 160 * 1024);
    }
  }

 private:
  static std::string Repeat(const std::string& piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  }
  const std::map<std::string, std::string> pages_ = {
      {"/small.html", "var pictree = ['a.html','b.html'];\r\n"},
      {"/pages.html", "var pictree = [" + Repeat("'p.html',", 5000) + "'last.html'];\r\n"},
      {"/commas.html", Repeat("var pictree = [" + std::string(1000000, ',') + "];\r\n", 4)},
      {"/huge.html", "var pictree = [" + std::string(20 << 20, ',') + "];\r\n"},
      {"/folder/folderList2.jsp",
       Repeat("                \t<a href=\"/comic/1/index.html\" target=\"_blank\">B</a>\r\n", 20001)},
      {"/book.html", Repeat("\t\t\t\t\t\t\t\t<a href=\"1.html\"><span class=\"red\">C</span></a>\r\n", 20001)},
  };
  RawServer server_;  // last: its thread reads the pages
};

}  // namespace

TEST(QvxHttp, PageListsOverTheLimitFailNamingIt) {
  HostilePages site;
  site.Expect({
      {{"pages", site.Url("/pages.html")}, "页面数量超过上限(5000)"},
      {{"pages", site.Url("/commas.html")}, "页面数量超过上限(5000)"},  // four lists of a million commas
      {{"pages", site.Url("/huge.html")}, "页面过大(超过16MB):" + site.Url("/huge.html")},
  });
}

TEST(QvxHttp, ListingsAndBooksOverTheLimitFailNamingIt) {
  HostilePages site;
  site.Expect({
      {{"letter", "B"}, "书目数量超过上限(20000)"},
      {{"chapters", site.Url("/book.html")}, "章节数量超过上限(20000)"},
  });
}

TEST(QvxHttp, GetWorksWithStandardInputClosed) {
  // Descriptor 0 is free in the child, so its socket takes it.
  RawServer server([](RawConnection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"); });
  testsupport::TempDir dir;
  const std::string out_path = dir.path() + "/out";
  EXPECT_EQ(RunQvx({"--folder", dir.path(), "get", server.Url("/x")}, out_path, true).exit_status, 0);
  EXPECT_EQ(testsupport::ReadFile(out_path), "hello");
}

// The built qvx killed with SIGKILL part-way through a CBZ: nothing under the
// final name; run again, it asks only for the pages its part lacks.
TEST(QvxHttp, DownloadKilledPartWayResumes) {
  demo::SiteOptions options;
  options.latency_ms = 10;
  demo::DemoSite site(options);
  testsupport::TempDir dir;
  const std::string target = dir / "c.cbz", part = target + ".part";
  // 37 pages; its progress lines are not the test's.
  const pid_t pid = testsupport::SpawnQuiet({QVX_BINARY, "--folder", dir.path(), "--site", site.Root(), "download",
                                             "--cbz", site.Root() + "/comic/7/3.html", target});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::Exists(part) && std::filesystem::file_size(part) > 60000; }));
  site.HoldRequests(true);  // nothing more arrives while it is killed
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  site.HoldRequests(false);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(testsupport::Exists(target));
  int kept = 0;
  {
    downloads::TPartArchive archive(target);
    kept = archive.Count();
  }
  ASSERT_GT(kept, 0);

  site.SetLatency(0);
  const long pictures = site.Requests("/pic/");
  platform::SetProgramFolder(dir.path());
  Result r = Qvx({"--site", site.Root(), "download", "--cbz", site.Root() + "/comic/7/3.html", target});
  platform::SetProgramFolder("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(site.Requests("/pic/") - pictures, 37 - kept);
  EXPECT_FALSE(testsupport::Exists(part));
  if (testsupport::Exists("/usr/bin/unzip")) {
    EXPECT_EQ(std::system(("unzip -tqq '" + target + "' >/dev/null").c_str()), 0);
  }
}
