// qvx and the HTTP client as its users meet them: a home page cut short fails the
// command instead of listing part of it, and the program works with its
// standard input closed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "demosite.h"
#include "http/transaction.h"
#include "platform/folders.h"
#include "rawserver.h"
#include "tempdir.h"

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

TEST(QvxHttp, GetWorksWithStandardInputClosed) {
  // Descriptor 0 is free in the child, so its socket takes it.
  RawServer server([](RawConnection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"); });
  testsupport::TempDir dir;
  const std::string out_path = dir.path() + "/out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string url = server.Url("/x");
  std::vector<std::string> args = {QVX_BINARY, "--folder", dir.path(), "get", url};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, QVX_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(out_path);
  std::stringstream body;
  body << in.rdbuf();
  EXPECT_EQ(body.str(), "hello");
}
