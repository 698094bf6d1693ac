// qvx against the sample site, through the same entry as the program.
#include "cli/cli.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>

#include "demosite.h"
#include "rawserver.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "wait.h"
#include "tempdir.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

class QvxTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.path()); }
  void TearDown() override { platform::SetProgramFolder(""); }
  Result Qvx(std::vector<std::string> args) {
    args.insert(args.begin(), {"--site", site_.Root()});
    std::ostringstream out, err;
    int status = cli::Run(args, out, err);
    return {status, out.str(), err.str()};
  }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  testsupport::TempDir dir_;
  demo::DemoSite site_{demo::SiteOptions{}};
};

}  // namespace

TEST_F(QvxTest, ListingsPrintWhatTheSiteHolds) {
  Result latest = Qvx({"latest"});
  ASSERT_EQ(latest.status, 0) << latest.err;
  auto lines = Lines(latest.out);
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0], "银魂少女 600\t" + site_.Root() + "/comic/600/index.html");
  EXPECT_EQ(lines.back(), "pages\t1");

  lines = Lines(Qvx({"letter", "C", "2"}).out);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines.back(), "pages\t11");

  Result search = Qvx({"search", "漫画传说"});
  lines = Lines(search.out);
  ASSERT_GE(lines.size(), 2u) << search.err;
  // The blank after the highlight tag starts a text run and is skipped.
  EXPECT_EQ(lines[0], "漫画传说4\t" + site_.Root() + "/comic/4/index.html");

  lines = Lines(Qvx({"search", "--author", "鸟山明"}).out);
  EXPECT_GT(lines.size(), 50u);
  EXPECT_TRUE(Lines(Qvx({"search", "--author", "无名氏"}).out).size() == 1u);  // only "pages\t1"
}

TEST_F(QvxTest, ChapterPagesPictureAndDownload) {
  auto chapters = Lines(Qvx({"chapters", site_.Root() + "/comic/7/index.html"}).out);
  ASSERT_EQ(chapters.size(), 3u + 6u % 6u);
  EXPECT_EQ(chapters[2], "第3话\t" + site_.Root() + "/comic/7/3.html");
  auto pages = Lines(Qvx({"pages", site_.Root() + "/comic/7/3.html"}).out);
  ASSERT_EQ(pages.size(), 37u);
  EXPECT_EQ(pages[1], "第2页\t" + site_.Root() + "/page/7/3/2.html");
  EXPECT_EQ(Qvx({"picture", site_.Root() + "/page/7/3/2.html"}).out, site_.Root() + "/pic/7/3/2.jpg\n");

  Result dl = Qvx({"download", site_.Root() + "/comic/7/3.html", dir_ / "out"});
  ASSERT_EQ(dl.status, 0) << dl.err;
  int files = 0;
  for (auto& f : std::filesystem::directory_iterator(dir_ / "out")) {
    ++files;
    std::string bytes = testsupport::ReadFile(f.path());
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");                 // a whole JPEG:
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");     // start and end markers
  }
  EXPECT_EQ(files, 37);
  EXPECT_TRUE(testsupport::Exists(dir_ / "out/0037.jpg"));
}

TEST_F(QvxTest, DownloadSurvivesAFlakySite) {
  // Chapter 1 of book 6 has 40 pages. Failures are chosen per address and
  // attempt, so the four concurrent downloads meet the same ones on every run.
  const std::string chapter = site_.Root() + "/comic/6/1.html";
  site_.AddFailRule({3, "", 2});  // the first two requests of every third picture
  Result dl = Qvx({"download", chapter, dir_ / "flaky"});
  ASSERT_EQ(dl.status, 0) << dl.err;
  EXPECT_EQ(site_.Attempts("/pic/6/1/3.jpg"), 3);  // failed twice, then served
  EXPECT_EQ(site_.Attempts("/pic/6/1/39.jpg"), 3);
  EXPECT_EQ(site_.Attempts("/pic/6/1/2.jpg"), 1);
  // Every picture whole: the very bytes that the site serves for its page.
  for (int page = 1; page <= 40; ++page) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.jpg", page);
    Result pic = Qvx({"get", site_.Root() + "/pic/6/1/" + std::to_string(page) + ".jpg"});
    ASSERT_EQ(pic.status, 0) << pic.err;
    EXPECT_EQ(testsupport::ReadFile(dir_ / "flaky/" + name), pic.out) << name;
  }

  // A picture that fails on every attempt: exit status 1, naming it; the others
  // are still written.
  site_.AddFailRule({0, "/pic/6/1/7.jpg", -1});
  dl = Qvx({"download", chapter, dir_ / "dead"});
  EXPECT_EQ(dl.status, 1);
  EXPECT_NE(dl.err.find("qvx: failed 第7页: "), std::string::npos) << dl.err;
  EXPECT_EQ(dl.err.find("qvx: failed 第6页"), std::string::npos) << dl.err;
  EXPECT_FALSE(testsupport::Exists(dir_ / "dead/0007.jpg"));
  EXPECT_TRUE(testsupport::Exists(dir_ / "dead/0040.jpg"));
}

// A download takes each picture the way the viewer does, with its limit: a
// picture that announces more than 32 MB is refused at its head, named, and not
// asked for again, however many attempts a download allows.
TEST_F(QvxTest, DownloadTakesEachPictureWithThePicturesLimit) {
  std::atomic<int> port{0};
  testsupport::RawServer raw([&](testsupport::RawConnection& c) {
    const std::string target = c.Target();
    const std::string root = "http://127.0.0.1:" + std::to_string(port.load());
    std::string body;
    if (target == "/comic/1/1.html") {
      body = "<script>var pictree = ['1.html','2.html'];</script>\r\n"
             "<input type=\"hidden\" name=\"thePath\" id=\"thePath\" value=\"page/1/1/\" />\r\n";
    } else if (target.rfind("/page/1/1/", 0) == 0) {
      body = "<div class=\"center comicpic\"><img src=\"" + root + "/pic/" + target.substr(10, 1) + ".png\" /></div>\r\n";
    } else if (target == "/pic/2.png") {
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\n\r\n");  // one byte more than 32 MB
      return;
    } else {
      body = "\x89PNG\r\n\x1a\n a small picture";
    }
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  port = raw.port();
  const std::string root = "http://127.0.0.1:" + std::to_string(raw.port());
  Result dl = Qvx({"--site", root, "download", root + "/comic/1/1.html", dir_ / "limit"});
  EXPECT_EQ(dl.status, 1);
  EXPECT_NE(dl.err.find("qvx: failed 第2页: 图片过大(超过32MB):" + root + "/pic/2.png"), std::string::npos) << dl.err;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "limit/0001.png"), "\x89PNG\r\n\x1a\n a small picture");
  EXPECT_FALSE(testsupport::Exists(dir_ / "limit/0002.png"));
  int big = 0;
  for (const std::string& head : raw.Requests()) big += head.rfind("GET /pic/2.png ", 0) == 0;
  EXPECT_EQ(big, 1);
}

TEST(DemoSiteOptions, FailRulesFromTheCommandLine) {
  struct Case {
    const char* text;
    bool ok;
    int every, attempts;
    const char* path;
  } cases[] = {
      {"3:2", true, 3, 2, ""},
      {"/pic/6/1/7.jpg:all", true, 0, -1, "/pic/6/1/7.jpg"},
      {"0:2", false, 0, 0, ""},    // no picture is a multiple of 0
      {"3", false, 0, 0, ""},
      {"x:2", false, 0, 0, ""},
      {"3:-1", false, 0, 0, ""},   // "all" says every attempt
  };
  for (const Case& c : cases) {
    demo::FailRule r;
    EXPECT_EQ(demo::ParseFailRule(c.text, r), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.every, c.every);
    EXPECT_EQ(r.attempts, c.attempts);
    EXPECT_EQ(r.path, c.path);
  }
}

TEST_F(QvxTest, ErrorsAreOneUtf8LineAndStatus1) {
  std::ostringstream out, err;
  EXPECT_EQ(cli::Run({"--site", "http://127.0.0.1:1", "latest"}, out, err), 1);
  EXPECT_EQ(err.str(), "qvx: 请求[http://127.0.0.1:1], 异常[连接服务器失败]\n");
  EXPECT_EQ(Qvx({"letter"}).status, 1);
  EXPECT_EQ(Qvx({"nonsense"}).status, 1);
}

TEST_F(QvxTest, GetPrintsTheRawBodyOrThePage) {
  Result raw = Qvx({"get", site_.Root() + "/pic/7/3/2.jpg"});
  EXPECT_EQ(raw.out.substr(0, 2), "\xFF\xD8");
  EXPECT_NE(raw.err.find("status 200\nfinal " + site_.Root() + "/pic/7/3/2.jpg"), std::string::npos);
  Result page = Qvx({"get", "--page", site_.Root() + "/comic/7/index.html"});
  EXPECT_NE(page.out.find("第1话"), std::string::npos);
}

TEST_F(QvxTest, FavoritesAndHistoryThroughTheStores) {
  EXPECT_EQ(Qvx({"favorites"}).out, "");
  EXPECT_EQ(Qvx({"favorites", "add", "海贼王", "http://h/1/", "尾田"}).status, 0);
  EXPECT_EQ(Qvx({"favorites", "add", "火影", "http://h/2/"}).status, 0);
  EXPECT_EQ(Qvx({"favorites", "add", "海贼王 ", "http://h/3/"}).status, 0);  // a duplicate: unchanged
  EXPECT_EQ(Qvx({"favorites"}).out, "海贼王\t尾田\thttp://h/1/\n火影\t\thttp://h/2/\n");
  EXPECT_EQ(Qvx({"favorites", "remove", "0"}).status, 0);
  EXPECT_EQ(Qvx({"favorites"}).out, "火影\t\thttp://h/2/\n");
  EXPECT_EQ(Qvx({"favorites", "remove", "5"}).status, 1);
  // The file holds GBK bytes.
  EXPECT_NE(testsupport::ReadFile(dir_ / "MyFavorites.xml").find("BookName=\"\xBB\xF0\xD3\xB0\""), std::string::npos);

  // TAB, CR, LF and backslash travel through the file byte for byte and print as
  // escapes, so that one record stays one line.
  EXPECT_EQ(Qvx({"favorites", "add", "a\tb\\c", "http://h/x\r\ny", "作者\n<&\">"}).status, 0);
  EXPECT_EQ(Qvx({"favorites"}).out, "火影\t\thttp://h/2/\na\\tb\\\\c\t作者\\n<&\">\thttp://h/x\\r\\ny\n");
  EXPECT_NE(testsupport::ReadFile(dir_ / "MyFavorites.xml").find("BookName=\"a&#9;b\\c\""), std::string::npos);
  // "乗" is 0x81 0x5C in GBK: its trail byte is no backslash and stays as it is.
  EXPECT_EQ(Qvx({"favorites", "add", "乗\\", "http://h/y"}).status, 0);
  EXPECT_NE(Qvx({"favorites"}).out.find("乗\\\\\t\thttp://h/y\n"), std::string::npos);

  testsupport::WriteFile(dir_ / "MyHistory.xml",
                         "<History><CTChaptersList ChaptersName=\"A\" ChaptersUrl=\"ua\"/>"
                         "<CTChaptersList ChaptersName=\"B\" ChaptersUrl=\"ub\"/></History>");
  EXPECT_EQ(Qvx({"history"}).out, "B\tub\nA\tua\n");
  EXPECT_EQ(Qvx({"history", "remove", "0"}).status, 0);
  EXPECT_EQ(Qvx({"history"}).out, "A\tua\n");
}

// A Quillvex running in the folder holds the stores and saves them whole: qvx
// leaves them alone instead of writing what that save would undo.
TEST_F(QvxTest, StoresAreNotChangedBesideARunningQuillvex) {
  EXPECT_EQ(Qvx({"favorites", "add", "火影", "http://h/2/"}).status, 0);
  testsupport::WriteFile(dir_ / "MyHistory.xml", "<History><CTChaptersList ChaptersName=\"A\" ChaptersUrl=\"ua\"/></History>");
  const std::string favourites = testsupport::ReadFile(dir_ / "MyFavorites.xml");
  const std::string history = testsupport::ReadFile(dir_ / "MyHistory.xml");
  // A stand-in with the folder's program name.
  std::filesystem::copy_file("/bin/sleep", dir_ / "Quillvex");
  pid_t running = 0;
  ASSERT_TRUE(platform::StartDetached(dir_ / "Quillvex", {"30"}, &running));
  ASSERT_TRUE(testsupport::WaitExec(running, dir_ / "Quillvex"));
  // The folder named as it is, relative to the working folder, and through a link.
  testsupport::TempDir elsewhere;
  std::filesystem::create_directory_symlink(dir_.path(), elsewhere / "link");
  const std::string relative = std::filesystem::relative(dir_.path(), std::filesystem::current_path()).string();
  for (const std::string& folder : {dir_.path(), relative, elsewhere / "link"}) {
    for (std::vector<std::string> change : std::vector<std::vector<std::string>>{
             {"favorites", "add", "海贼王", "http://h/1/"}, {"favorites", "remove", "0"}, {"history", "remove", "0"},
             {"favorites", "check"}, {"favorites", "seen", "0"}, {"favorites", "import", dir_ / "none.xml"}}) {
      change.insert(change.begin(), {"--folder", folder});
      Result r = Qvx(change);
      EXPECT_EQ(r.status, 1) << folder << ": " << change[2] << " " << change.back();
      EXPECT_NE(r.err.find("Quillvex正在这个文件夹中运行"), std::string::npos) << r.err;
    }
  }
  platform::SetProgramFolder(dir_.path());
  EXPECT_EQ(testsupport::ReadFile(dir_ / "MyFavorites.xml"), favourites);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "MyHistory.xml"), history);
  EXPECT_EQ(Qvx({"favorites"}).out, "火影\t\thttp://h/2/\n");  // reading is fine
  kill(running, SIGKILL);
  ASSERT_TRUE(testsupport::WaitFor([&] { return platform::WaitUntilEnded(dir_ / "Quillvex", 0); }));
  EXPECT_EQ(Qvx({"favorites", "remove", "0"}).status, 0);
}

TEST_F(QvxTest, DownloadsACbzAndABooksChapters) {
  testsupport::WriteFile(dir_ / "Config.ini", "[set]\r\nDownloadRetryWait=1\r\n");
  const std::string book = site_.Root() + "/comic/7/index.html";  // 3 chapters
  Result dl = Qvx({"download", "--cbz", site_.Root() + "/comic/7/1.html", dir_ / "one.cbz"});
  ASSERT_EQ(dl.status, 0) << dl.err;
  EXPECT_TRUE(testsupport::Exists(dir_ / "one.cbz"));
  EXPECT_FALSE(testsupport::Exists(dir_ / "one.cbz.part"));
  EXPECT_EQ(Lines(dl.err).size(), 12u) << "plain progress lines off a terminal: " << dl.err;

  // Chapters by their position in `qvx chapters`, into "Downloads/<书名>/<话名>.cbz".
  dl = Qvx({"download", book, "2-3"});
  ASSERT_EQ(dl.status, 0) << dl.err;
  std::vector<std::string> folders;
  for (auto& f : std::filesystem::directory_iterator(dir_ / "Downloads")) folders.push_back(f.path().filename());
  ASSERT_EQ(folders.size(), 1u);
  const std::string shelf = dir_ / ("Downloads/" + folders[0] + "/");
  EXPECT_FALSE(testsupport::Exists(shelf + "第1话.cbz"));
  EXPECT_TRUE(testsupport::Exists(shelf + "第2话.cbz"));
  EXPECT_TRUE(testsupport::Exists(shelf + "第3话.cbz"));
  EXPECT_EQ(Lines(dl.out), (std::vector<std::string>{"第2话\t" + shelf + "第2话.cbz", "第3话\t" + shelf + "第3话.cbz"}));

  // A chapter that fails is named and the exit status is 1; the others are done.
  site_.AddFailRule({0, "/pic/7/1/3.jpg", -1});
  dl = Qvx({"download", book});
  EXPECT_EQ(dl.status, 1);
  EXPECT_NE(dl.err.find("qvx: 下载失败的章节: 第1话\n"), std::string::npos) << dl.err;
  EXPECT_TRUE(testsupport::Exists(shelf + "第1话.cbz.part"));
  EXPECT_EQ(Qvx({"download", book, "5"}).err, "qvx: 这本书只有3章\n");
  EXPECT_EQ(Qvx({"download", book, "0"}).status, 1);
}
