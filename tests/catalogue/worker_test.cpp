// The page-fetch worker running on its thread against the sample site.
#include "catalogue/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <filesystem>

#include <poll.h>

#include "catalogue/shared.h"
#include "demosite.h"
#include "eventlog.h"
#include "rawserver.h"
#include "platform/folders.h"
#include "tempdir.h"
#include "wait.h"

using namespace std::chrono_literals;

namespace {

// Records what the worker hands over, and lets a test wait for it.
class Recorder : public IMainWindowSink, public IViewerSink, public testsupport::EventLog {
 public:
  void PageNumbersFilled(unsigned long, const TEntriesSnapshot& e, int selected) override {
    Note("pages " + std::to_string(e.items.size()) + " sel " + std::to_string(selected));
  }
  void BooksListFilled(unsigned long request, const TRowsSnapshot& r) override {
    Note("books " + std::to_string(r.rows.size()));
    Note("listed " + std::to_string(request));
  }
  void ChaptersListFilled(unsigned long, const TRowsSnapshot& r) override { Note("chapters " + std::to_string(r.rows.size())); }
  void ListJobFailed(unsigned long, const std::string&) override { Note("failed"); }
  void PageNamesFilled(const TEntriesSnapshot& e, int selected) override {
    Note("names " + std::to_string(e.items.size()) + " sel " + std::to_string(selected));
  }
  void ShowPicture(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr) override {
    Note("show " + std::to_string(page) + (bytes && bytes->size() > 100 ? " jpeg" : " empty"));
  }
  void PageFailed(int page, const std::string&) override { Note("page failed " + std::to_string(page)); }
  void ChapterFailed(const std::string&) override { Note("chapter failed"); }
};

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(dir_.path());
    worker_ = std::make_unique<TMyCartoonThread>(site_.Root());
    worker_->ErrorPause = 50ms;
    viewer_ = std::shared_ptr<Recorder>(&rec_, [](Recorder*) {});
    worker_->SetMainSink(viewer_);
  }
  void TearDown() override {
    worker_.reset();
    platform::SetProgramFolder("");
  }
  // Opens chapter `c` of book `b` through the catalogue as the windows do.
  std::shared_ptr<TCTChaptersList> OpenChapterList(int book, int chapter) {
    auto books = std::make_shared<TCTBooksList>();
    books->Add("b", site_.Root() + "/comic/" + std::to_string(book) + "/index.html");
    SetCurrentBooksList(books);
    TCartoonJob job;
    job.JobKind = jkChapters;
    worker_->Signal(job);
    EXPECT_TRUE(rec_.WaitFor("chapters "));
    auto chapters = books->Items(0)->Chapters();
    chapters->CurrentIndex = chapter;
    SetCurrentChaptersList(chapters);
    return chapters;
  }
  std::string Log() {
    std::string all;
    if (!testsupport::Exists(dir_ / "log")) return all;
    for (auto& f : std::filesystem::directory_iterator(dir_ / "log")) all += testsupport::ReadFile(f.path());
    return all;
  }

  testsupport::TempDir dir_;
  demo::DemoSite site_{demo::SiteOptions{}};
  Recorder rec_;
  std::shared_ptr<Recorder> viewer_;
  std::unique_ptr<TMyCartoonThread> worker_;
};

}  // namespace

TEST_F(WorkerTest, ListingFillsPagesAndBooks) {
  SetCurrentBooksList(std::make_shared<TCTBooksList>());
  TCartoonJob job;
  job.ListSource = lsLetter;
  job.SearchKey = "C";
  job.PageIndex = 2;
  worker_->Signal(job);
  ASSERT_TRUE(rec_.WaitFor("books 20"));
  EXPECT_EQ(rec_.Events()[0], "pages 11 sel 1");
  EXPECT_EQ(CurrentBooksList()->Count(), 20);
}

TEST_F(WorkerTest, FailedListingLogsAndLeavesTheViews) {
  site_.SetFailPercent(100);
  auto books = std::make_shared<TCTBooksList>();
  books->Add("stale", "u");
  SetCurrentBooksList(books);
  worker_->Signal(TCartoonJob{});
  ASSERT_TRUE(rec_.WaitFor("failed"));
  EXPECT_EQ(books->Count(), 0);  // cleared first
  for (const auto& e : rec_.Events()) EXPECT_EQ(e.rfind("books", 0), std::string::npos);
  testsupport::WaitFor([&] { return Log().find("获取线程出错:请求[") != std::string::npos; });
  EXPECT_NE(Log().find("]:获取线程出错:请求[" + site_.Root() + "], 异常[HTTP错误[503]]"), std::string::npos) << Log();
}

// One page ahead: the current page, then the next, then the previous, one at a time.
TEST_F(WorkerTest, OpenChapterShowsFirstPageAndPrefetchesAtTheEdges) {
  worker_->SetPrefetch(1, 3);
  auto chapters = OpenChapterList(7, 0);
  worker_->SetViewerSink(viewer_);
  TCartoonJob open;
  open.JobKind = jkOpenChapter;
  worker_->Signal(open);
  ASSERT_TRUE(rec_.WaitFor("show 0 jpeg"));
  auto images = chapters->Items(0)->Images;
  const int n = images->Count();
  EXPECT_GE(n, 5);
  testsupport::WaitFor([&] { return worker_->Buffers.Get(TPictureBuffers::Next).page == 1; });
  EXPECT_EQ(worker_->Buffers.Get(TPictureBuffers::Current).page, 0);
  EXPECT_EQ(worker_->Buffers.Get(TPictureBuffers::Next).page, 1);

  // A jump to the last page: no next picture is fetched.
  worker_->Buffers.Clear();
  images->CurrentIndex = n - 1;
  TCartoonJob turn;
  turn.JobKind = jkPageChange;
  turn.PrefetchLevel = plAll;
  worker_->Signal(turn);
  ASSERT_TRUE(rec_.WaitFor("show " + std::to_string(n - 1) + " jpeg"));
  testsupport::WaitFor([&] { return worker_->Buffers.Get(TPictureBuffers::Prior).page == n - 2; });
  EXPECT_EQ(worker_->Buffers.Get(TPictureBuffers::Prior).page, n - 2);
  EXPECT_EQ(worker_->Buffers.Get(TPictureBuffers::Next).page, -1);

  // Opening the same chapter again does not fetch its list again.
  long before = site_.Requests();
  rec_.Clear();
  worker_->Signal(open);
  ASSERT_TRUE(rec_.WaitFor("show 0 jpeg"));
  testsupport::WaitFor([&] { return worker_->Buffers.Get(TPictureBuffers::Next).page == 1; });
  EXPECT_EQ(images->Count(), n);
  EXPECT_EQ(site_.Requests() - before, 4);  // two pages and two pictures, no page list
}

TEST_F(WorkerTest, AFailedPictureIsReportedToTheViewer) {
  worker_->SetPrefetch(1, 1);  // page 3 is not fetched before the site fails
  auto chapters = OpenChapterList(9, 1);
  worker_->SetViewerSink(viewer_);
  TCartoonJob open;
  open.JobKind = jkOpenChapter;
  worker_->Signal(open);
  ASSERT_TRUE(rec_.WaitFor("show 0 jpeg"));
  site_.SetFailPercent(100);
  chapters->Items(1)->Images->CurrentIndex = 3;
  TCartoonJob turn;
  turn.JobKind = jkPageChange;
  worker_->Signal(turn);
  EXPECT_TRUE(rec_.WaitFor("page failed 3"));
}

TEST_F(WorkerTest, SignalsDuringAJobRunOnceAfterItAndDestructionEndsAWait) {
  site_.SetLatency(200);
  SetCurrentBooksList(std::make_shared<TCTBooksList>());
  const long before = site_.Requests();
  worker_->Signal(TCartoonJob{});
  // Once the first job's request has reached the site, two more signals come in.
  testsupport::WaitFor([&] { return site_.Requests() != before; });
  TCartoonJob letter;
  letter.ListSource = lsLetter;
  letter.SearchKey = "B";
  worker_->Signal(letter);
  worker_->Signal(letter);
  testsupport::WaitFor([&] { return worker_->JobsRun() >= 2; });
  EXPECT_EQ(worker_->JobsRun(), 2);  // the latest request ran once after the first
  // A third request, made once the second job has ended, is the next to run: had
  // the double signal left a job behind, that one would run before it.
  TCartoonJob last;
  last.ListSource = lsLetter;
  last.SearchKey = "Z";
  const unsigned long request = worker_->Signal(last);
  ASSERT_TRUE(rec_.WaitFor("listed " + std::to_string(request)));
  testsupport::WaitFor([&] { return worker_->JobsRun() >= 3; });
  EXPECT_EQ(worker_->JobsRun(), 3);
  // Waiting for a signal, destruction ends the wait (and does not hang).
  std::atomic<bool> gone{false};
  std::thread end([&] {
    worker_.reset();
    gone = true;
  });
  EXPECT_TRUE(testsupport::WaitFor([&] { return gone.load(); }));
  end.join();
}

TEST_F(WorkerTest, AChapterThatCannotOpenTellsTheViewer) {
  auto chapters = OpenChapterList(4, 0);
  worker_->SetViewerSink(viewer_);
  TCartoonJob open;
  open.JobKind = jkOpenChapter;

  // The page list cannot be fetched: a job error, and the viewer is told.
  site_.SetFailPercent(100);
  rec_.Clear();
  worker_->Signal(open);
  ASSERT_TRUE(rec_.WaitFor("chapter failed"));
  EXPECT_EQ(rec_.Events(), std::vector<std::string>{"chapter failed"});
  testsupport::WaitFor([&] { return Log().find("获取线程出错:") != std::string::npos; });
  EXPECT_NE(Log().find("获取线程出错:"), std::string::npos);
  EXPECT_EQ(Log().find("页面列表加载错误!"), std::string::npos);

  // The page list is known but the first picture fails: the chapter is open and
  // its first page failed (a retry asks for that page).
  site_.SetFailPercent(0);
  rec_.Clear();
  worker_->Signal(open);
  ASSERT_TRUE(rec_.WaitFor("show 0 jpeg"));
  testsupport::WaitFor([&] { return worker_->JobsRun() >= 3; });
  site_.SetFailPercent(100);
  rec_.Clear();
  worker_->Signal(open);
  ASSERT_TRUE(rec_.WaitFor("page failed 0"));
  testsupport::WaitFor([&] { return worker_->JobsRun() >= 4; });
  const std::vector<std::string> expected{"names " + std::to_string(chapters->Items(0)->Images->Count()) + " sel 0",
                                          "page failed 0"};
  EXPECT_EQ(rec_.Events(), expected);
  testsupport::WaitFor([&] { return Log().find("页面列表加载错误!") != std::string::npos; });
  EXPECT_NE(Log().find("页面列表加载错误!"), std::string::npos);
}

TEST_F(WorkerTest, WithdrawnViewerRequestsNeitherRunNorReport) {
  auto chapters = OpenChapterList(5, 0);
  const int chapter_count = chapters->Count();
  testsupport::WaitFor([&] { return worker_->JobsRun() >= 1; });  // the chapters job ended
  const int jobs_before = worker_->JobsRun();
  site_.SetLatency(400);
  worker_->SetViewerSink(viewer_);
  rec_.Clear();
  const long requests = site_.Requests();
  TCartoonJob open;
  open.JobKind = jkOpenChapter;
  worker_->Signal(open);
  // Wait until the worker has taken the opening job, then queue a turn behind it.
  testsupport::WaitFor([&] { return site_.Requests() != requests; });
  TCartoonJob turn;
  turn.JobKind = jkPageChange;
  worker_->Signal(turn);

  // The viewer closes: it drops its sink and leaves job 1 in the fields; the
  // withdrawal comes after that rewrite here (as from the main window), the
  // harder order.
  worker_->SetViewerSink(nullptr);
  TCartoonJob back = worker_->Job();
  back.JobKind = jkChapters;
  worker_->SetJob(back);
  worker_->WithdrawViewerRequests();

  // Once the opening job has ended, the main window asks for the latest books;
  // nothing else may run between them.
  testsupport::WaitFor([&] { return worker_->JobsRun() >= jobs_before + 1; });
  ASSERT_EQ(worker_->JobsRun(), jobs_before + 1);
  SetCurrentBooksList(std::make_shared<TCTBooksList>());
  worker_->Signal(TCartoonJob{});
  ASSERT_TRUE(rec_.WaitFor("books "));
  testsupport::WaitFor([&] { return worker_->JobsRun() >= jobs_before + 2; });
  EXPECT_EQ(worker_->JobsRun(), jobs_before + 2);
  EXPECT_EQ(chapters->Count(), chapter_count);
  for (const auto& e : rec_.Events()) EXPECT_TRUE(e.rfind("books", 0) == 0 || e.rfind("pages", 0) == 0 || e.rfind("listed", 0) == 0) << e;
}

namespace {

// Chapter counts of books fetched one at a time by a worker of their own.
int ChapterCount(const std::string& root, int book) {
  TMyCartoonThread fetcher(root, true);
  int n = 0;
  fetcher.Site.GetChapters(root + "/comic/" + std::to_string(book) + "/index.html",
                           {[&](const std::string&, const std::string&) { ++n; }, [](auto&, auto&) {}});
  return n;
}

}  // namespace

TEST_F(WorkerTest, ANewerBookStopsTheRunningOneAndOnlyItsChaptersAreShown) {
  const int b_count = ChapterCount(site_.Root(), 8);
  ASSERT_NE(b_count, 0);
  auto books = std::make_shared<TCTBooksList>();
  books->Add("A", site_.Root() + "/comic/3/index.html");
  books->Add("B", site_.Root() + "/comic/8/index.html");
  SetCurrentBooksList(books);
  site_.HoldRequests(true);
  TCartoonJob job;
  job.JobKind = jkChapters;
  worker_->Signal(job);  // open A
  ASSERT_TRUE(testsupport::WaitFor([&] { return site_.Attempts("/comic/3/index.html") == 1; }));
  books->CurrentIndex = 1;  // "后退", then open B while A's page is held at the site
  worker_->Signal(job);
  worker_->SetJob(TCartoonJob{});  // a later "后退" rewrites the fields: B's request keeps its own
  // B's page is asked for while A's is still held: A's fetch was stopped.
  ASSERT_TRUE(testsupport::WaitFor([&] { return site_.Attempts("/comic/8/index.html") == 1; }));
  site_.HoldRequests(false);
  ASSERT_TRUE(rec_.WaitFor("chapters "));
  testsupport::WaitFor([&] { return worker_->Idle(); });
  EXPECT_EQ(site_.Attempts("/comic/3/index.html"), 1);  // stopped, not tried again
  EXPECT_EQ(books->Items(0)->Chapters()->Count(), 0);
  EXPECT_EQ(books->Items(1)->Chapters()->Count(), b_count);
  EXPECT_EQ(rec_.Events(), std::vector<std::string>{"chapters " + std::to_string(b_count)});  // A's never come
  EXPECT_EQ(Log().find("获取线程出错:"), std::string::npos) << Log();  // a stop is no failure
}

// A letter held at the site and a second letter clicked: the first's fetch
// ends, the second's page is asked for at once and only its rows come.
TEST_F(WorkerTest, ANewerListingStopsTheRunningListing) {
  site_.HoldRequests(true);
  auto letter = [&](const char* key) {
    SetCurrentBooksList(std::make_shared<TCTBooksList>());
    TCartoonJob job;
    job.ListSource = lsLetter;
    job.SearchKey = key;
    job.PageIndex = 1;
    return worker_->Signal(job);
  };
  const std::string index = "/folder/folderList2.jsp";  // the site counts by path
  letter("A");
  ASSERT_TRUE(testsupport::WaitFor([&] { return site_.Attempts(index) == 1; }));
  const unsigned long second = letter("B");
  // B's page is asked for while A's is still held: A's fetch was stopped.
  ASSERT_TRUE(testsupport::WaitFor([&] { return site_.Attempts(index) == 2; }));
  site_.HoldRequests(false);
  ASSERT_TRUE(rec_.WaitFor("listed " + std::to_string(second)));
  testsupport::WaitFor([&] { return worker_->Idle(); });
  EXPECT_EQ(site_.Attempts(index), 2);  // A's was not tried again
  int listed = 0;
  for (const std::string& e : rec_.Events()) listed += e.rfind("listed ", 0) == 0;
  EXPECT_EQ(listed, 1);
}

// A listing waiting behind the viewer's running job is not dropped when the
// viewer asks again (two lanes): it runs after the viewer's requests.
TEST_F(WorkerTest, AViewerRequestLeavesTheWaitingListing) {
  auto chapters = OpenChapterList(4, 0);
  worker_->SetViewerSink(viewer_);
  rec_.Clear();
  site_.HoldRequests(true);
  const long before = site_.Requests();
  TCartoonJob open;
  open.JobKind = jkOpenChapter;
  worker_->Signal(open);
  ASSERT_TRUE(testsupport::WaitFor([&] { return site_.Requests() != before; }));
  SetCurrentBooksList(std::make_shared<TCTBooksList>());
  const unsigned long listing = worker_->Signal(TCartoonJob{});  // the latest books, waiting
  TCartoonJob turn;
  turn.JobKind = jkPageChange;
  turn.PrefetchLevel = plAll;
  worker_->Signal(turn);  // the viewer asks again meanwhile
  site_.HoldRequests(false);
  EXPECT_TRUE(rec_.WaitFor("listed " + std::to_string(listing)));
}

// The window holds the book it opened and shows its chapters as its own: they
// come also when the book was deleted from the favourites meanwhile, and the
// favourite that moved into its place gets none of them.
TEST_F(WorkerTest, AFavouriteDeletedWhileItsChaptersLoadTakesThemWithIt) {
  auto favourites = std::make_shared<TCTBooksList>();
  favourites->Stored = true;
  favourites->Add("A", site_.Root() + "/comic/3/index.html");
  favourites->Add("B", site_.Root() + "/comic/8/index.html");
  SetCurrentBooksList(favourites);
  site_.HoldRequests(true);
  const long before = site_.Requests();
  TCartoonJob job;
  job.JobKind = jkChapters;
  worker_->Signal(job);
  ASSERT_TRUE(testsupport::WaitFor([&] { return site_.Requests() != before; }));
  auto deleted = favourites->Items(0);
  favourites->Delete(0);
  site_.HoldRequests(false);
  testsupport::WaitFor([&] { return worker_->JobsRun() >= 1; });
  ASSERT_EQ(worker_->JobsRun(), 1);
  EXPECT_EQ(favourites->Items(0)->Chapters()->Count(), 0);
  const int count = ChapterCount(site_.Root(), 3);
  EXPECT_EQ(deleted->Chapters()->Count(), count);
  EXPECT_EQ(rec_.Events(), std::vector<std::string>{"chapters " + std::to_string(count)});

  // A listing never clears or fills the favourites.
  worker_->Signal(TCartoonJob{});
  ASSERT_TRUE(rec_.WaitFor("failed"));
  EXPECT_EQ(favourites->Count(), 1);
  EXPECT_EQ(favourites->Items(0)->BookName(), "B");
}

TEST(WorkerStop, DestroyingTheWorkerEndsAFetchFromAStalledSite) {
  // The site accepts and reads the request, then answers nothing until the test
  // ends: far longer than the receive time-out and its retries.
  std::mutex m;
  std::condition_variable cv;
  bool read = false, release = false;
  testsupport::RawServer stalled([&](testsupport::RawConnection&) {
    std::unique_lock lock(m);
    read = true;
    cv.notify_all();
    cv.wait_for(lock, 60s, [&] { return release; });
  });
  SetCurrentBooksList(std::make_shared<TCTBooksList>());
  auto worker = std::make_unique<TMyCartoonThread>(stalled.Url(""));
  worker->Signal(TCartoonJob{});
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return read; }));
  }
  const auto start = std::chrono::steady_clock::now();
  worker.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  EXPECT_LT(took, 10s);  // far below the 30 s receive time-out a stalled fetch would take
}

namespace {

// A chapter of three pages on the scripted server; the picture of page 2 answers
// 202, which the worker logs and uses as it came.
class ThreePageSite {
 public:
  ThreePageSite()
      : server_([this](testsupport::RawConnection& c) {
          const std::string t = c.Target();
          std::string status = "200 OK", body;
          if (t == "/c/1.html") {
            body = "var pictree = ['1.html','2.html','3.html'];\r\n"
                   "<input type=\"hidden\" name=\"thePath\" id=\"thePath\" value=\"p/\" />";
          } else if (t.rfind("/p/", 0) == 0) {
            body = "<div class=\"center comicpic\"><img src=\"" + Root() + "/img/" + t.substr(3, 1) + ".jpg\" /></div>";
          } else if (t.rfind("/img/", 0) == 0) {
            body = "picture " + t.substr(5, 1);
            if (t == "/img/2.jpg") status = "202 Accepted";
          } else {
            status = "404 Not Found";
          }
          c.Send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }) {}
  std::string Root() const { return server_.Url(""); }
  // The targets asked for since the last call.
  std::vector<std::string> Asked() {
    std::vector<std::string> all = server_.Requests(), out;
    for (size_t i = seen_; i < all.size(); ++i) out.push_back(all[i].substr(4, all[i].find(' ', 4) - 4));
    seen_ = all.size();
    return out;
  }

 private:
  testsupport::RawServer server_;
  size_t seen_ = 0;
};

}  // namespace

// Page turns made as the viewer makes them (the buffers decide, shift and show):
// each job fetches and decodes only what its level asks for and the buffers lack.
TEST_F(WorkerTest, PageChangesFetchOnlyWhatTheBuffersLackAndLogBadPictures) {
  ThreePageSite three;
  worker_ = std::make_unique<TMyCartoonThread>(three.Root());
  worker_->SetPrefetch(1, 3);  // one page ahead fetches as the worker always has
  worker_->SetViewerSink(viewer_);
  std::atomic<int> decoded{0};
  worker_->SetPictureDecoder([&](const std::string&) -> TDecodedPicturePtr {
    ++decoded;
    return std::make_shared<const TDecodedPicture>();  // any bytes "decode" here
  });
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("c", three.Root() + "/c/1.html");
  auto chapter = chapters->Items(0);
  auto run = [&](const TCartoonRequest& request) {
    const int before = worker_->JobsRun();
    worker_->Signal(request);
    testsupport::WaitFor([&] { return worker_->JobsRun() != before; });
    return three.Asked();
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(run(OpenChapterRequest({}, chapter)), (V{"/c/1.html", "/p/1.html", "/img/1.jpg", "/p/2.html", "/img/2.jpg"}));
  EXPECT_NE(Log().find(three.Root() + "/img/2.jpg下载错误!"), std::string::npos) << Log();
  EXPECT_EQ(*worker_->Buffers.Get(TPictureBuffers::Next).bytes, "picture 2");  // used as it came
  EXPECT_EQ(decoded, 2);

  struct Turn {
    int from, to;
    TPrefetchLevel level;  // as the buffers decide
    V asked;
  };
  const std::vector<Turn> turns{
      {0, 1, plNeighbours, {"/p/3.html", "/img/3.jpg"}},  // the new next; the previous is still buffered
      {1, 2, plNeighbours, {}},                           // the last page: no next, the previous is buffered
      {2, 1, plPrevious, {"/p/1.html", "/img/1.jpg"}},    // a step back: the new previous
      {1, 1, plAll, {}},                                  // the same page again: all three are buffered
      {1, 0, plPrevious, {}},                             // the first page has no previous
      {0, 2, plAll, {"/p/3.html", "/img/3.jpg", "/p/2.html", "/img/2.jpg"}},  // a jump: the page and its previous
  };
  for (size_t i = 0; i < turns.size(); ++i) {
    const Turn& t = turns[i];
    const int decoded_before = decoded;
    const TPageTurn turn = worker_->Buffers.Turn(t.from, t.to);
    EXPECT_EQ(turn.PrefetchLevel, t.level) << "turn " << i;
    rec_.Clear();
    EXPECT_EQ(run(PageChangeRequest({}, chapter, t.to, turn.PrefetchLevel)), t.asked) << "turn " << i;
    EXPECT_EQ(decoded - decoded_before, static_cast<int>(t.asked.size() / 2)) << "turn " << i;
    // At level 3 the job shows the page, from the buffer when it holds it.
    const V shown = t.level == plAll ? V{"show " + std::to_string(t.to) + " empty"} : V{};
    EXPECT_EQ(rec_.Events(), shown) << "turn " << i;
  }
}

// A chapter opened further in shows that page with both neighbours buffered; a
// page beyond its end opens the last.
TEST_F(WorkerTest, AChapterOpensAtTheRequestedPage) {
  ThreePageSite three;
  worker_ = std::make_unique<TMyCartoonThread>(three.Root());
  worker_->SetPrefetch(1, 1);
  worker_->SetViewerSink(viewer_);
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("c", three.Root() + "/c/1.html");
  auto chapter = chapters->Items(0);
  auto open_at = [&](int page) {
    const int before = worker_->JobsRun();
    rec_.Clear();
    worker_->Signal(OpenChapterRequest({}, chapter, page));
    testsupport::WaitFor([&] { return worker_->JobsRun() != before; });
    return rec_.Events();
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(open_at(1), (V{"names 3 sel 1", "show 1 empty"}));
  EXPECT_EQ(chapter->Images->CurrentIndex, 1);
  EXPECT_EQ(*worker_->Buffers.Get(TPictureBuffers::Prior).bytes, "picture 1");
  EXPECT_EQ(*worker_->Buffers.Get(TPictureBuffers::Next).bytes, "picture 3");
  EXPECT_EQ(open_at(99), (V{"names 3 sel 2", "show 2 empty"}));
  EXPECT_EQ(worker_->Buffers.Get(TPictureBuffers::Next).page, -1);
  EXPECT_EQ(worker_->Buffers.Get(TPictureBuffers::Prior).page, 1);
}

TEST_F(WorkerTest, WithdrawingStopsAViewerFetchAtOnceAndLaterJobsFetchAgain) {
  // The chapter page stalls far longer than the test allows; later requests get 404.
  std::mutex m;
  std::condition_variable cv;
  bool read = false, release = false;
  testsupport::RawServer site([&](testsupport::RawConnection& c) {
    std::unique_lock lock(m);
    if (read) {
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    read = true;
    cv.notify_all();
    cv.wait_for(lock, 60s, [&] { return release; });
  });
  worker_ = std::make_unique<TMyCartoonThread>(site.Url(""));
  worker_->ErrorPause = 50ms;
  worker_->SetViewerSink(viewer_);
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("c", site.Url("/c/1.html"));
  SetCurrentChaptersList(chapters);
  TCartoonJob open;
  open.JobKind = jkOpenChapter;
  worker_->Signal(open);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return read; }));
  }
  const auto start = std::chrono::steady_clock::now();
  worker_->WithdrawViewerRequests();
  testsupport::WaitFor([&] { return worker_->JobsRun() != 0; });
  const auto took = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  EXPECT_LT(took, 10s);  // far below the 30 s receive time-out a stalled fetch would take
  EXPECT_TRUE(rec_.Events().empty());  // nothing reaches the viewer that left
  EXPECT_EQ(Log().find("获取线程出错:"), std::string::npos) << Log();  // a withdrawal is no failure

  // The next viewer's request fetches again (and gets the site's 404).
  worker_->Signal(open);
  ASSERT_TRUE(rec_.WaitFor("chapter failed"));
  testsupport::WaitFor([&] { return Log().find("HTTP错误[404]") != std::string::npos; });
  EXPECT_NE(Log().find("HTTP错误[404]"), std::string::npos) << Log();
}

namespace {

// A chapter of twelve pages on the scripted server, one request per connection.
// The picture page of index 3 ("/p/4.html") stalls until the client goes away.
class TwelvePageSite {
 public:
  TwelvePageSite()
      : server_([this](testsupport::RawConnection& c) {
          const std::string t = c.Target();
          std::string status = "200 OK", body;
          if (t == "/c/1.html") {
            body = "var pictree = [";
            for (int p = 1; p <= 12; ++p) body += (p > 1 ? ",'" : "'") + std::to_string(p) + ".html'";
            body += "];\r\n<input type=\"hidden\" name=\"thePath\" id=\"thePath\" value=\"p/\" />";
          } else if (t == "/p/4.html") {
            pollfd gone{c.fd(), POLLIN, 0};
            const bool closed = ::poll(&gone, 1, 60000) == 1;  // the client's abort closes the socket
            std::lock_guard lock(mutex_);
            stalled_closed_ = closed;
            cv_.notify_all();
            return;
          } else if (t.rfind("/p/", 0) == 0) {
            body = "<div class=\"center comicpic\"><img src=\"" + Root() + "/img/" +
                   t.substr(3, t.find('.') - 3) + ".jpg\" /></div>";
          } else if (t.rfind("/img/", 0) == 0) {
            body = "picture " + t.substr(5, t.find('.') - 5);
          } else {
            status = "404 Not Found";
          }
          c.Send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }) {}
  std::string Root() const { return server_.Url(""); }
  // The targets asked for, once `last` has been asked for (or the bound passed).
  std::vector<std::string> AskedUpTo(const std::string& last) {
    std::vector<std::string> out;
    for (int i = 0; i < 3000; ++i) {
      out.clear();
      for (const std::string& head : server_.Requests()) out.push_back(head.substr(4, head.find(' ', 4) - 4));
      if (!out.empty() && out.back() == last) break;
      std::this_thread::sleep_for(5ms);
    }
    return out;
  }
  bool StalledRequestClosedByClient() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [&] { return stalled_closed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stalled_closed_ = false;
  testsupport::RawServer server_;  // last: its thread uses the members above
};

}  // namespace

// Three pages ahead on one connection: the window is fetched nearest first; a
// jump stops the running fetch at once (its connection closes), never starts the
// queued ones, and fetches the new window shown page first.
TEST_F(WorkerTest, TheWindowFetchesNearestFirstAndAJumpStopsWhatLeftIt) {
  TwelvePageSite site;
  worker_ = std::make_unique<TMyCartoonThread>(site.Root());
  worker_->SetPrefetch(3, 1);
  worker_->SetViewerSink(viewer_);
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("c", site.Root() + "/c/1.html");
  SetCurrentChaptersList(chapters);
  TCartoonJob job;
  job.JobKind = jkOpenChapter;
  worker_->Signal(job);
  using V = std::vector<std::string>;
  EXPECT_EQ(site.AskedUpTo("/p/4.html"),
            (V{"/c/1.html", "/p/1.html", "/img/1.jpg", "/p/2.html", "/img/2.jpg", "/p/3.html", "/img/3.jpg", "/p/4.html"}));
  ASSERT_TRUE(rec_.WaitFor("show 0"));

  chapters->Items(0)->Images->CurrentIndex = 8;
  job.JobKind = jkPageChange;
  job.PrefetchLevel = plAll;
  worker_->Signal(job);
  EXPECT_TRUE(site.StalledRequestClosedByClient());
  ASSERT_TRUE(rec_.WaitFor("show 8"));
  const V asked = site.AskedUpTo("/img/12.jpg");
  // Pages 8, 9, 7, 10, 11 (the site counts from 1); nothing of page 4 or 5.
  EXPECT_EQ(V(asked.begin() + 8, asked.end()), (V{"/p/9.html", "/img/9.jpg", "/p/10.html", "/img/10.jpg", "/p/8.html",
                                                  "/img/8.jpg", "/p/11.html", "/img/11.jpg", "/p/12.html", "/img/12.jpg"}));
  for (int i = 0; i < 1000 && worker_->Buffers.Get(TPictureBuffers::Prior).page != 7; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(*worker_->Buffers.Get(TPictureBuffers::Current).bytes, "picture 9");
  EXPECT_EQ(*worker_->Buffers.Get(TPictureBuffers::Next).bytes, "picture 10");
  EXPECT_EQ(*worker_->Buffers.Get(TPictureBuffers::Prior).bytes, "picture 8");
}

// With the picture cache: a picture whose cache file was cut short is fetched
// again when the chapter reopens, and the buffers hold the whole picture.
TEST_F(WorkerTest, ADamagedCachedPictureIsFetchedAgainNeverShown) {
  auto cache = std::make_shared<TPictureCache>(TPictureCache::DefaultFolder(), TPictureCache::MegaBytes(500));
  worker_->SetPictureCache(cache);
  worker_->SetPrefetch(4, 3);
  auto chapters = OpenChapterList(7, 0);
  auto images = chapters->Items(0)->Images;
  worker_->SetViewerSink(viewer_);
  TCartoonJob open;
  open.JobKind = jkOpenChapter;
  auto opened = [&] {
    rec_.Clear();
    worker_->Signal(open);
    if (!rec_.WaitFor("show 0 jpeg")) return false;
    for (int i = 0; i < 2000 && worker_->Buffers.Get(TPictureBuffers::Next).page != 1; ++i)
      std::this_thread::sleep_for(5ms);
    return worker_->Window() && worker_->Window()->Prefetcher()->WaitIdle(30s);
  };
  ASSERT_TRUE(opened());
  const long first_read = site_.Requests("/pic/");
  EXPECT_EQ(first_read, 5);  // pages 0..4
  const auto picture_url = cache->FindPictureUrl(images->Items(1)->ImageUrl());
  ASSERT_TRUE(picture_url);
  const std::string whole = *cache->FindPicture(*picture_url);
  const std::string file = cache->PicturePath(*picture_url);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);

  ASSERT_TRUE(opened());
  EXPECT_EQ(site_.Requests("/pic/") - first_read, 1);  // page 1 only; the others from the cache
  EXPECT_EQ(*worker_->Buffers.Get(TPictureBuffers::Next).bytes, whole);
  EXPECT_EQ(cache->FindPicture(*picture_url), whole);  // kept whole again
}
