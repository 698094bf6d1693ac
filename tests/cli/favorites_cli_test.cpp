// qvx favorites check | seen | export | import against the sample site behind
// the scripted proxy, through the same entry as the program.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "demosite.h"
#include "platform/folders.h"
#include "siteproxy.h"
#include "tempdir.h"

using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

struct Result {
  int status;
  std::string out, err;
};

// Fixture for the favourites commands: each test gets its own program folder, a sample site with
// 12 books, and a scripted proxy in front of it, and every command goes to the proxy's root, so
// the proxy can add chapters or force answers without touching the site.
class QvxFavoritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(dir_.path());
    // A delay of 0 keeps checks from pausing between books; TheDelayComesFromConfigIni writes its
    // own Config.ini over this one.
    WriteFile(dir_ / "Config.ini", "[set]\nFavoritesCheckDelay=0\n");
  }
  void TearDown() override { platform::SetProgramFolder(""); }
  // Each run gets its own streams, so status, output and errors belong to that one call only.
  Result Qvx(std::vector<std::string> args) {
    args.insert(args.begin(), {"--site", proxy_.Root()});
    std::ostringstream out, err;
    int status = cli::Run(args, out, err);
    return {status, out.str(), err.str()};
  }
  std::string Book(int id) { return proxy_.Root() + Path(id); }
  static std::string Path(int id) { return "/comic/" + std::to_string(id) + "/index.html"; }
  static demo::SiteOptions Options() {
    demo::SiteOptions o;
    o.books = 12;
    return o;
  }
  testsupport::TempDir dir_;
  // site_ must be declared before proxy_: members are built in declaration order, and the proxy is
  // made from the site's root.
  demo::DemoSite site_{Options()};
  testsupport::SiteProxy proxy_{site_.Root()};
};

}  // namespace

// A check prints one line per favourite with unseen chapters, as name, count of new chapters,
// newest chapter name and book address; for example 书2 gains 第5话 and 第6话, so it prints 2 and 第6话.
TEST_F(QvxFavoritesTest, CheckPrintsTheFavouritesWithNewChaptersUntilSeen) {
  for (int id : {1, 2, 3}) ASSERT_EQ(Qvx({"favorites", "add", "书" + std::to_string(id), Book(id)}).status, 0);
  const std::string never_checked = ReadFile(dir_ / "MyFavorites.xml");
  // seen takes the favourite's position from 0, so 1 is 书2.
  EXPECT_EQ(Qvx({"favorites", "seen", "1"}).status, 0);  // nothing to clear: the file is not written
  EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml"), never_checked);

  // The first check finds nothing new and prints nothing; the chapters added later are what count
  // as new.
  Result first = Qvx({"favorites", "check"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  proxy_.AddChapters(Path(2), {"第5话", "第6话"});
  const std::string line = "书2\t2\t第6话\t" + Book(2) + "\n";
  EXPECT_EQ(Qvx({"favorites", "check"}).out, line);
  EXPECT_EQ(Qvx({"favorites", "check"}).out, line);  // not seen yet: told again
  EXPECT_EQ(Qvx({"favorites", "seen", "1"}).status, 0);
  EXPECT_EQ(Qvx({"favorites", "check"}).out, "");

  // A book that fails is named on standard error; the others are checked.
  proxy_.AddChapters(Path(3), {"第9话"});
  // 书1's page now answers 404, while 书3 has gained one chapter.
  proxy_.Answer(Path(1), 404, "", -1);
  Result failed = Qvx({"favorites", "check"});
  EXPECT_EQ(failed.status, 1);
  // The failure in 书1 does not stop 书3 from being checked and printed, but the status is still 1.
  EXPECT_EQ(failed.out, "书3\t1\t第9话\t" + Book(3) + "\n");
  EXPECT_NE(failed.err.find("qvx: 书1: "), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("404"), std::string::npos) << failed.err;

  // Told twice in a row to wait: the round ends, naming the books not checked.
  proxy_.ClearAnswers();
  // Only 书2 is made to answer 429, yet 书3 also goes unchecked because the round ends there.
  proxy_.Answer(Path(2), 429, "0", 2);
  Result throttled = Qvx({"favorites", "check"});
  EXPECT_EQ(throttled.status, 1);
  EXPECT_NE(throttled.err.find("not checked: 书2 书3"), std::string::npos) << throttled.err;
  EXPECT_EQ(throttled.out, "书3\t1\t第9话\t" + Book(3) + "\n");  // what it knew stays
}

// With a delay of 120 each request to a book page comes at least 120 ms after the one before;
// three favourites give three requests and two gaps.
TEST_F(QvxFavoritesTest, TheDelayComesFromConfigIni) {
  WriteFile(dir_ / "Config.ini", "[set]\nFavoritesCheckDelay=120\n");
  for (int id : {1, 2, 3}) ASSERT_EQ(Qvx({"favorites", "add", "书" + std::to_string(id), Book(id)}).status, 0);
  ASSERT_EQ(Qvx({"favorites", "check"}).status, 0);
  const auto requests = proxy_.Requests("/comic/");
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_GE(requests[i].at - requests[i - 1].at, 120ms);
}

TEST_F(QvxFavoritesTest, ExportDeleteImportGivesTheSameStoresAndNoDuplicates) {
  // A port nobody listens on: a failed book, never checked.
  ASSERT_EQ(Qvx({"favorites", "add", "海贼王", "http://127.0.0.1:1/h/1/", "尾田"}).status, 0);
  ASSERT_EQ(Qvx({"favorites", "add", "书2", Book(2)}).status, 0);
  // Status 1 because the first favourite points at port 1, where nothing answers.
  ASSERT_EQ(Qvx({"favorites", "check"}).status, 1);
  WriteFile(dir_ / "MyHistory.xml",
            "<History><CTChaptersList ChaptersName=\"A &amp; B\" ChaptersUrl=\"ua\" BookName=\"书\" BookUrl=\"ub\" "
            "LastPage=\"7\"/><CTChaptersList ChaptersName=\"C\" ChaptersUrl=\"uc\"/></History>");
  // These listings and the file bytes are what import must bring back exactly.
  const std::string favorites = Qvx({"favorites"}).out, history = Qvx({"history"}).out;
  const std::string favorites_file = ReadFile(dir_ / "MyFavorites.xml");

  testsupport::TempDir elsewhere;
  const std::string backup = elsewhere / "备份.xml";
  ASSERT_EQ(Qvx({"favorites", "export", backup}).status, 0);
  // Both stores are removed, so everything after this comes from the backup alone.
  std::remove((dir_ / "MyFavorites.xml").c_str());
  std::remove((dir_ / "MyHistory.xml").c_str());
  Result imported = Qvx({"favorites", "import", backup});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // Import prints how many records it added to each store: here both favourites and both history
  // entries.
  EXPECT_EQ(imported.out, "favorites\t2\nhistory\t2\n");
  EXPECT_EQ(Qvx({"favorites"}).out, favorites);
  EXPECT_EQ(Qvx({"history"}).out, history);
  // The marks and the page to go on at came back too.
  EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml"), favorites_file);
  EXPECT_NE(ReadFile(dir_ / "MyHistory.xml").find("LastPage=\"7\""), std::string::npos);

  // Again, over a folder that has gained a favourite: nothing twice, nothing lost.
  ASSERT_EQ(Qvx({"favorites", "add", "火影", "http://h/3/"}).status, 0);
  // A second import finds every record already present and adds none; the favourite added since
  // stays at the end.
  EXPECT_EQ(Qvx({"favorites", "import", backup}).out, "favorites\t0\nhistory\t0\n");
  EXPECT_EQ(Qvx({"favorites"}).out, favorites + "火影\t\thttp://h/3/\n");
  EXPECT_EQ(Qvx({"history"}).out, history);
}

// Each broken, wrongly rooted, empty, doubled or non-GBK backup must fail with status 1 and name
// its problem; afterwards the favourites file is byte for byte as before and no history file has
// been made.
TEST_F(QvxFavoritesTest, ABackupThatCannotBeReadChangesNothing) {
  ASSERT_EQ(Qvx({"favorites", "add", "火影", "http://h/3/"}).status, 0);
  const std::string before = ReadFile(dir_ / "MyFavorites.xml");
  const struct {
    const char* name;
    const char* bytes;
    const char* says;
  } cases[] = {
      {"cut.xml", "<QuillvexBackup><Favorites><CTBookList BookName=\"x\" BookUrl=\"u\"/>", "格式错误"},
      {"favourites.xml", "<Favorites><CTBookList BookName=\"x\" BookUrl=\"u\"/></Favorites>", "不是“QuillvexBackup”"},
      {"empty.xml", "<QuillvexBackup></QuillvexBackup>", "没有收藏"},
      {"twice.xml", "<QuillvexBackup><History/><History/></QuillvexBackup>", "多个"},
      {"reference.xml", "<QuillvexBackup><Favorites><CTBookList BookName=\"&#x1F600;\"/></Favorites></QuillvexBackup>",
       "GBK"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_ / c.name, c.bytes);
    Result r = Qvx({"favorites", "import", dir_ / c.name});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
  // A backup that does not exist is reported as missing.
  Result missing = Qvx({"favorites", "import", dir_ / "none.xml"});
  EXPECT_NE(missing.err.find("不存在"), std::string::npos) << missing.err;
  EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml"), before);
  EXPECT_FALSE(testsupport::Exists(dir_ / "MyHistory.xml"));
}
