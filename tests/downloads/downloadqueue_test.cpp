// The download queue: kept on disk across a restart, paused, resumed, cancelled.
#include "downloads/downloadqueue.h"

#include <gtest/gtest.h>

#include "demosite.h"
#include "downloads/partarchive.h"
#include "platform/codepage.h"
#include "tempdir.h"
#include "wait.h"

using namespace downloads;
using testsupport::Exists;

namespace {

// Names on disk are UTF-8; the test's texts are GBK, as the program's.
std::string U(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

// Each test gets its own demo site and temp folder, so queue files and downloaded chapters never
// carry over between tests.
class DownloadQueueTest : public ::testing::Test {
 protected:
  // One retry after a 1 ms wait makes failures show quickly, and zero reserved bytes keeps free
  // disk space from blocking work. Load runs before Start, so a queue built again on the same file
  // picks up what the last one saved.
  std::unique_ptr<TDownloadQueue> Queue() {
    TDownloadSettings settings;
    settings.SiteRoot = site_.Root();
    settings.FirstWait = std::chrono::milliseconds(1);
    settings.Retries = 1;
    settings.ReserveBytes = 0;
    auto q = std::make_unique<TDownloadQueue>(dir_ / "Downloads/queue", TDownloadPlaces{dir_ / "Downloads/", TDownloadFormat::Cbz},
                                              settings);
    q->Load();
    q->Start();
    return q;
  }
  // For example, book 7 and number 3 give the pair ("第3话", root + "/comic/7/3.html").
  std::vector<std::pair<std::string, std::string>> Chapters(int book, std::vector<int> numbers) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int n : numbers)
      out.push_back({"第" + std::to_string(n) + "话", site_.Root() + "/comic/" + std::to_string(book) + "/" +
                                                       std::to_string(n) + ".html"});
    return out;
  }
  // A default entry past the end lets wait predicates poll an empty or shrinking queue without
  // indexing out of range.
  static TQueueEntry At(TDownloadQueue& q, size_t i) {
    auto entries = q.Entries();
    return i < entries.size() ? entries[i] : TQueueEntry{};
  }

  demo::DemoSite site_{demo::SiteOptions{}};
  testsupport::TempDir dir_;
};

}  // namespace

TEST_F(DownloadQueueTest, AChapterHalfDoneFinishesAfterARestart) {
  site_.SetLatency(10);
  auto q = Queue();
  // Add returns how many chapters it queued: two here, and none for a chapter already in the
  // queue.
  EXPECT_EQ(q->Add("测试书", site_.Root() + "/comic/7/index.html", Chapters(7, {3, 1})), 2);
  EXPECT_EQ(q->Add("测试书", site_.Root() + "/comic/7/index.html", Chapters(7, {3})), 0) << "queued once";
  // Three finished pages with 10 ms latency leave chapter 3 half done when the queue is destroyed.
  ASSERT_TRUE(testsupport::WaitFor([&] { return At(*q, 0).Done >= 3; }, 10)) << At(*q, 0).Message << " " << int(At(*q, 0).State);
  q.reset();  // the program ends
  // The saved line keeps the state, the format and the path relative to the download folder. The
  // finished .cbz must not exist yet, and had counts the pages already kept in the part.
  const std::string kept = testsupport::ReadFile(dir_ / "Downloads/queue");
  EXPECT_NE(kept.find(U("waiting\tcbz\t测试书/第3话.cbz")), std::string::npos) << kept;
  EXPECT_FALSE(Exists(dir_ / U("Downloads/测试书/第3话.cbz")));
  const int had = TPartArchive(dir_ / U("Downloads/测试书/第3话.cbz")).Count();

  site_.SetLatency(0);
  const long pictures = site_.Requests("/pic/");
  q = Queue();
  ASSERT_TRUE(testsupport::WaitFor([&] {
    return At(*q, 0).State == TQueueState::Done && At(*q, 1).State == TQueueState::Done;
  }));
  // This holds only if the restarted queue skips every page already in the part and fetches just
  // the rest.
  EXPECT_EQ(site_.Requests("/pic/") - pictures, 37 - had + 11);
  EXPECT_TRUE(Exists(dir_ / U("Downloads/测试书/第3话.cbz")));
  EXPECT_TRUE(Exists(dir_ / U("Downloads/测试书/第1话.cbz")));
  EXPECT_NE(testsupport::ReadFile(dir_ / "Downloads/queue").find(U("done\tcbz\t测试书/第1话.cbz")), std::string::npos);
}

TEST_F(DownloadQueueTest, PauseResumeCancelAndRetry) {
  site_.SetLatency(10);
  auto q = Queue();
  q->Add("测试书", "", Chapters(7, {3}));
  const std::string part = dir_ / U("Downloads/测试书/第3话.cbz.part");
  ASSERT_TRUE(testsupport::WaitFor([&] { return At(*q, 0).Done >= 2; }));
  const int id = At(*q, 0).Id;
  // The part file stays on disk while paused, so Resume can continue from it.
  q->Pause(id);
  ASSERT_TRUE(testsupport::WaitFor([&] { return At(*q, 0).State == TQueueState::Paused; }));
  EXPECT_TRUE(Exists(part));
  q->Resume(id);
  ASSERT_TRUE(testsupport::WaitFor([&] { return At(*q, 0).State == TQueueState::Running; }));
  q->Cancel(id);
  ASSERT_TRUE(testsupport::WaitFor([&] { return q->Entries().empty(); }));
  EXPECT_FALSE(Exists(part)) << "a cancel deletes the part";

  // A picture that keeps failing fails the chapter; "重试" once the site is well finishes it.
  site_.SetLatency(0);
  site_.AddFailRule({0, "/pic/7/1/2.jpg", -1});
  q->Add("测试书", "", Chapters(7, {1}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return At(*q, 0).State == TQueueState::Failed; }));
  // The failure message names the page that kept failing.
  EXPECT_NE(At(*q, 0).Message.find("第2页"), std::string::npos);
  site_.ClearFailRules();
  // Retry reuses the same Id once the site answers again.
  q->Retry(At(*q, 0).Id);
  ASSERT_TRUE(testsupport::WaitFor([&] { return At(*q, 0).State == TQueueState::Done; }));
  EXPECT_TRUE(Exists(dir_ / U("Downloads/测试书/第1话.cbz")));
}

TEST_F(DownloadQueueTest, TheSameNameTwiceAndABrokenFile) {
  // Two chapters of one name in a book: the second gets a number.
  {
    // Built with default settings and neither loaded nor started, the entries stay exactly as Add
    // named them.
    TDownloadQueue q(dir_ / "Downloads/queue", {dir_ / "Downloads/", TDownloadFormat::Cbz}, {});
    q.Add("a/书", "", {{"第1话", "http://127.0.0.1:1/a.html"}, {"第1话", "http://127.0.0.1:1/b.html"}});
    const auto entries = q.Entries();
    ASSERT_EQ(entries.size(), 2u);
    // "/" in the book name becomes "_", and the second chapter named 第1话 gets " (2)".
    EXPECT_EQ(entries[0].File, U("a_书/第1话.cbz"));
    EXPECT_EQ(entries[1].File, U("a_书/第1话 (2).cbz"));
  }
  // Lines that cannot be read, or that would lead out of the folder, are skipped.
  std::string text = testsupport::ReadFile(dir_ / "Downloads/queue");
  text += "running\tcbz\tx.cbz\ta\tb\tc\td\t0\t0\t\n";
  text += "waiting\tcbz\t../../x.cbz\ta\tb\tc\td\t0\t0\t\n";
  std::vector<TQueueEntry> entries;
  // ParseQueue still succeeds for the text as a whole when single lines are skipped.
  ASSERT_TRUE(ParseQueue(text, entries));
  EXPECT_EQ(entries.size(), 2u);
  // A file that is no queue at all empties the loaded queue. Its bytes are moved unchanged to
  // queue.broken.
  testsupport::WriteFile(dir_ / "Downloads/queue", "not a queue");
  TDownloadQueue q(dir_ / "Downloads/queue", {dir_ / "Downloads/", TDownloadFormat::Cbz}, {});
  q.Load();
  EXPECT_TRUE(q.Entries().empty());
  EXPECT_EQ(testsupport::ReadFile(dir_ / "Downloads/queue.broken"), "not a queue");
}
