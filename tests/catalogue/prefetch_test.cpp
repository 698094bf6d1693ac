// The prefetch window: the order of fetches, cancellation on a page turn, the
// connection bound, and reading through the picture cache against the sample site.
#include "catalogue/sitepictures.h"
#include "reading/prefetch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>

#include "catalogue/shared.h"
#include "catalogue/worker.h"
#include "demosite.h"
#include "platform/folders.h"
#include "rawserver.h"
#include "reading/chapterwindow.h"
#include "reading/picturesource.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = TPrefetcher::State;

namespace {

constexpr auto kBound = 10s;  // generous: only a broken scheduler reaches it

// A fetch function whose calls the test sees and holds: each call is recorded,
// waits while its page is held, and answers "page N" (or raises for pages set
// to fail).
class Gate {
 public:
  TPrefetcher::FetchFunction Function() {
    return [this](int page, std::stop_token stop) {
      std::unique_lock lock(mutex_);
      calls_.push_back(page);
      ++running_;
      peak_ = std::max(peak_, running_);
      changed_.notify_all();
      // Wakes when released or when the prefetcher asks the fetch to stop.
      changed_.wait(lock, stop, [&] { return !held_.count(page); });
      if (stop.stop_requested()) stopped_.insert(page);
      --running_;
      if (failing_.erase(page)) throw std::runtime_error("fetch failed");
      return "page " + std::to_string(page);
    };
  }
  void Hold(std::set<int> pages) {
    std::lock_guard lock(mutex_);
    held_ = std::move(pages);
  }
  void Release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }
  void FailOnce(int page) {
    std::lock_guard lock(mutex_);
    failing_.insert(page);
  }
  // Waits until `n` fetches are inside the function at once.
  bool WaitRunning(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return running_ == n; });
  }
  std::vector<int> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int Peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  bool Stopped(int page) {
    std::lock_guard lock(mutex_);
    return stopped_.count(page) > 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<int> calls_;
  std::set<int> held_, failing_, stopped_;
  int running_ = 0, peak_ = 0;
};

}  // namespace

TEST(PrefetchOrder, ShownPageThenNearestFirst) {
  struct Case {
    int current, count, ahead;
    std::vector<int> order;
  } cases[] = {
      {5, 40, 4, {5, 6, 4, 7, 8, 9}},
      {5, 40, 1, {5, 6, 4}},  // one ahead and one behind, as the three buffers hold
      {0, 40, 4, {0, 1, 2, 3, 4}},  // nothing behind the first page
      {38, 40, 4, {38, 39, 37}},    // nothing past the last
      {39, 40, 1, {39, 38}},
      {0, 1, 4, {0}},
      {3, 0, 4, {}},            // no pages
      {60, 40, 1, {39, 38}},    // a page past the end is the last
      {2, 40, 0, {2, 3, 1}},    // pages ahead are at least 1
      {0, 100, 99, {}},         // ... and at most 32: filled below
  };
  for (const Case& c : cases) {
    std::vector<int> expected = c.order;
    if (c.ahead == 99)
      for (int i = 0; i <= kMaxPrefetchPages; ++i) expected.push_back(i);
    EXPECT_EQ(PrefetchOrder(c.current, c.count, c.ahead), expected) << c.current << "/" << c.count << "/" << c.ahead;
  }
}

TEST(Prefetcher, FetchesTheWindowInOrderAndKeepsResultsAndFailures) {
  Gate gate;
  gate.FailOnce(7);
  std::vector<int> ready;
  std::mutex ready_mutex;
  TPrefetcher prefetch(gate.Function(), 4, 1, [&](int page) {
    std::lock_guard lock(ready_mutex);
    ready.push_back(page);
  });
  prefetch.SetPage(5, 40);
  ASSERT_TRUE(prefetch.WaitIdle(kBound));
  EXPECT_EQ(gate.Calls(), (std::vector<int>{5, 6, 4, 7, 8, 9}));
  EXPECT_EQ(*prefetch.Get(8).bytes, "page 8");
  EXPECT_EQ(prefetch.Get(7).state, State::Failed);
  EXPECT_EQ(prefetch.Get(7).error, "fetch failed");
  EXPECT_EQ(prefetch.Get(10).state, State::None);
  {
    std::lock_guard lock(ready_mutex);
    EXPECT_EQ(ready, (std::vector<int>{5, 6, 4, 7, 8, 9}));
  }

  // One page on: only the new page and the failed one are fetched; 4 is dropped.
  prefetch.SetPage(6, 40);
  ASSERT_TRUE(prefetch.WaitIdle(kBound));
  EXPECT_EQ(gate.Calls(), (std::vector<int>{5, 6, 4, 7, 8, 9, 7, 10}));
  EXPECT_EQ(*prefetch.Get(7).bytes, "page 7");
  EXPECT_EQ(prefetch.Get(4).state, State::None);
  EXPECT_EQ(*prefetch.Get(5).bytes, "page 5");
}

TEST(Prefetcher, APageTurnDropsWhatLeftTheWindowAndTheShownPageGoesFirst) {
  Gate gate;
  gate.Hold({0});
  TPrefetcher prefetch(gate.Function(), 4, 1);
  prefetch.SetPage(0, 40);
  ASSERT_TRUE(gate.WaitRunning(1));
  EXPECT_EQ(prefetch.Get(0).state, State::Running);
  EXPECT_EQ(prefetch.Get(3).state, State::Queued);

  // A jump while page 0 is being fetched: 1..4 never start, 0 is asked to stop
  // and whatever it brings is thrown away.
  prefetch.SetPage(20, 40);
  EXPECT_EQ(prefetch.Get(0).state, State::None);
  gate.Release();
  ASSERT_TRUE(prefetch.WaitIdle(kBound));
  EXPECT_TRUE(gate.Stopped(0));
  EXPECT_EQ(gate.Calls(), (std::vector<int>{0, 20, 21, 19, 22, 23, 24}));
  EXPECT_EQ(prefetch.Get(0).state, State::None);
  EXPECT_FALSE(prefetch.Get(0).bytes);

  // Back to a page whose fetch was dropped: fetched afresh.
  prefetch.SetPage(1, 40);
  ASSERT_TRUE(prefetch.WaitIdle(kBound));
  EXPECT_EQ(*prefetch.Get(0).bytes, "page 0");
}

TEST(Prefetcher, NeverMoreFetchesAtOnceThanConnections) {
  Gate gate;
  std::set<int> all;
  for (int i = 0; i < 10; ++i) all.insert(i);
  gate.Hold(all);
  TPrefetcher prefetch(gate.Function(), 8, 3);
  EXPECT_EQ(prefetch.Connections(), 3);
  prefetch.SetPage(1, 40);  // window 1, 2, 0, 3 .. 9: ten pages
  ASSERT_TRUE(gate.WaitRunning(3));
  int running = 0, queued = 0;
  for (int i = 0; i < 10; ++i) {
    running += prefetch.Get(i).state == State::Running;
    queued += prefetch.Get(i).state == State::Queued;
  }
  EXPECT_EQ(running, 3);
  EXPECT_EQ(queued, 7);
  gate.Release();
  ASSERT_TRUE(prefetch.WaitIdle(kBound));
  EXPECT_EQ(gate.Peak(), 3);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(prefetch.Get(i).state, State::Done) << i;
  EXPECT_EQ(gate.Calls().size(), 10u);
  // Settings out of range are clamped.
  EXPECT_EQ(TPrefetcher(gate.Function(), 0, 0).Connections(), kMinPrefetchConnections);
  EXPECT_EQ(TPrefetcher(gate.Function(), 1000, 1000).Connections(), kMaxPrefetchConnections);
  EXPECT_EQ(TPrefetcher(gate.Function(), 1000, 1).PagesAhead(), kMaxPrefetchPages);
}

TEST(Prefetcher, EndingStopsRunningFetches) {
  Gate gate;
  gate.Hold({0, 1, 2});
  // Should ending not stop them, this lets them go after the bound, and the
  // checks below fail instead of the test hanging.
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, kBound, [&] { return ended; })) gate.Release();
  });
  {
    TPrefetcher prefetch(gate.Function(), 4, 3);
    prefetch.SetPage(0, 40);
    EXPECT_TRUE(gate.WaitRunning(3));
  }
  {
    std::lock_guard lock(m);
    ended = true;
  }
  cv.notify_all();
  watchdog.join();
  for (int page : {0, 1, 2}) EXPECT_TRUE(gate.Stopped(page)) << page;
  EXPECT_EQ(gate.Calls().size(), 3u);  // nothing queued started
}

TEST(Prefetcher, APageIsThereForItsWaiterBeforeTheWorkAfterItRuns) {
  // The work after a fetch (keeping the page on disk) waits until the test lets
  // it go; its own bound is longer than the test's, so a wrong order fails the
  // checks below instead of hanging.
  std::promise<void> let_go;
  std::shared_future<void> go = let_go.get_future().share();
  std::mutex m;
  std::vector<std::string> kept;
  TPrefetcher prefetch(
      [&](int page, std::stop_token) {
        return TPrefetcher::Fetched("page " + std::to_string(page), [&](const std::string& bytes) {
          go.wait_for(2 * kBound);
          std::lock_guard lock(m);
          kept.push_back(bytes);
        });
      },
      1, 1);
  prefetch.SetPage(0, 1);
  ASSERT_TRUE(prefetch.Wait(0, kBound));
  EXPECT_EQ(prefetch.Get(0).state, State::Done);
  EXPECT_EQ(*prefetch.Get(0).bytes, "page 0");
  EXPECT_FALSE(prefetch.WaitIdle(0ms));  // idle only once the work after it is done
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(kept.empty());
  }
  let_go.set_value();
  ASSERT_TRUE(prefetch.WaitIdle(kBound));
  std::lock_guard lock(m);
  EXPECT_EQ(kept, std::vector<std::string>{"page 0"});
}

namespace {

// The real sample site, the real page rules and HTTP client, the real cache.
class CachedReadingTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.path()); }
  void TearDown() override { platform::SetProgramFolder(""); }

  // The page list of chapter `chapter` of book `book`, read by the site rules.
  std::vector<TCachedPage> ReadPageList(const std::string& chapter_url) {
    TMyCartoonThread rules(site_.Root(), true);
    auto chapters = std::make_shared<TCTChaptersList>();
    chapters->Add("c", chapter_url);
    chapters->CurrentIndex = 0;
    SetCurrentChaptersList(chapters);
    rules.GetImagesList(chapter_url);
    SetCurrentChaptersList(nullptr);
    return CachedPagesOf(*chapters->Items(0)->Images);
  }
  TPrefetcher::FetchFunction Through(TCachedPictureSource& source, const std::vector<TCachedPage>& pages) {
    return [&source, pages](int page, std::stop_token stop) {
      TSourcedPicture p = source.Fetch(pages.at(static_cast<size_t>(page)).PageUrl, stop);
      return TPrefetcher::Fetched(std::move(p.Bytes), std::move(p.Keep));
    };
  }
  static bool IsJpeg(const TPrefetcher::Page& p) { return p.bytes && p.bytes->rfind("\xff\xd8\xff", 0) == 0; }

  testsupport::TempDir dir_;
  demo::DemoSite site_{demo::SiteOptions{}};
};

}  // namespace

TEST_F(CachedReadingTest, AChapterReadBeforeReadsFromTheCacheAndADamagedPictureIsFetchedAgain) {
  const std::string chapter_url = site_.Root() + "/comic/6/1.html";
  std::vector<TCachedPage> pages = ReadPageList(chapter_url);
  const int n = static_cast<int>(pages.size());
  ASSERT_GE(n, 36);
  std::map<int, std::string> seen;
  {
    auto cache = std::make_shared<TPictureCache>(TPictureCache::DefaultFolder(), TPictureCache::MegaBytes(500));
    ASSERT_TRUE(cache->StorePageList(chapter_url, pages));
    TCachedPictureSource source(cache, MakeSitePictures);
    TPrefetcher prefetch(Through(source, pages), 4, 3);
    prefetch.SetPage(0, n);
    ASSERT_TRUE(prefetch.WaitIdle(kBound));
    EXPECT_EQ(site_.Requests("/pic/"), 5);  // pages 0..4
    prefetch.SetPage(1, n);
    ASSERT_TRUE(prefetch.WaitIdle(kBound));
    EXPECT_EQ(site_.Requests("/pic/"), 6);  // only page 5 was new
    for (int i = 0; i <= 5; ++i) {
      ASSERT_TRUE(IsJpeg(prefetch.Get(i))) << i;
      seen[i] = *prefetch.Get(i).bytes;
    }

    // A truncated picture is never shown: it is fetched again.
    const std::string third = cache->PicturePath(cache->FindPictureUrl(pages[2].PageUrl).value());
    std::filesystem::resize_file(third, std::filesystem::file_size(third) / 2);
    const long pictures = site_.Requests("/pic/"), total = site_.Requests();
    prefetch.SetPage(30, n);  // leave, so that page 2 is dropped from memory
    ASSERT_TRUE(prefetch.WaitIdle(kBound));
    const long away = site_.Requests("/pic/");
    prefetch.SetPage(2, n);
    ASSERT_TRUE(prefetch.WaitIdle(kBound));
    EXPECT_EQ(*prefetch.Get(2).bytes, seen[2]);
    EXPECT_EQ(site_.Requests("/pic/") - away, 2);  // page 2 again and 6, never read; 1, 3, 4, 5 from the cache
    EXPECT_GT(away, pictures);
    EXPECT_GT(site_.Requests(), total);
  }

  // Reopened with the site stopped: the page list and every page read before
  // come from the disk; a page never read fails.
  site_.Stop();
  auto cache = std::make_shared<TPictureCache>(TPictureCache::DefaultFolder(), TPictureCache::MegaBytes(500));
  auto cached_pages = cache->FindPageList(chapter_url);
  ASSERT_TRUE(cached_pages);
  EXPECT_EQ(*cached_pages, pages);
  TCTImagesList images;
  FillImagesList(images, *cached_pages);
  EXPECT_EQ(CachedPagesOf(images), pages);
  TCachedPictureSource source(cache, MakeSitePictures);
  TPrefetcher prefetch(Through(source, *cached_pages), 4, 3);
  prefetch.SetPage(1, n);
  ASSERT_TRUE(prefetch.WaitIdle(kBound));
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(*prefetch.Get(i).bytes, seen[i]) << i;
  prefetch.SetPage(12, n);
  ASSERT_TRUE(prefetch.WaitIdle(kBound));
  EXPECT_EQ(prefetch.Get(12).state, State::Failed);
  EXPECT_NE(prefetch.Get(12).error.find("连接服务器失败"), std::string::npos) << prefetch.Get(12).error;
}

// With one page ahead the worker fetches each page itself, through Take: a page
// fetched from the site is written to the cache only at the next Take (after the
// worker has shown it) or when the window goes.
TEST_F(CachedReadingTest, WithOnePageAheadAPageIsKeptOnlyAfterItsTakerHadIt) {
  const std::vector<TCachedPage> pages = ReadPageList(site_.Root() + "/comic/6/1.html");
  ASSERT_GE(pages.size(), 2u);
  std::vector<std::string> urls;
  for (const TCachedPage& p : pages) urls.push_back(p.PageUrl);
  auto cache = std::make_shared<TPictureCache>(dir_ / "pictures", TPictureCache::MegaBytes(50));
  auto kept = [&](int page) {
    auto url = cache->FindPictureUrl(pages[static_cast<size_t>(page)].PageUrl);
    return url && cache->FindPicture(*url);
  };
  {
    TChapterWindow window(urls, std::make_shared<TCachedPictureSource>(cache, MakeSitePictures), 1, 1);
    ASSERT_EQ(window.Prefetcher(), nullptr);
    auto first = window.Take(0);
    ASSERT_TRUE(first && first->rfind("\xff\xd8\xff", 0) == 0);
    EXPECT_EQ(cache->Count(), 0u);  // nothing written while the taker shows page 0
    auto second = window.Take(1);
    EXPECT_TRUE(kept(0));
    EXPECT_FALSE(kept(1));
  }
  EXPECT_TRUE(kept(1));
  EXPECT_EQ(site_.Requests("/pic/"), 2);
}

TEST(CachedPictureSource, DeliversFirstKeepsAfterAndOnlyWhatLooksLikeAPicture) {
  testsupport::TempDir dir;
  std::atomic<int> port{0};
  std::mutex m;
  std::string picture = "<html>busy</html>";  // answered with 200 by a busy site
  testsupport::RawServer site([&](testsupport::RawConnection& c) {
    std::string body;
    if (c.Target() == "/page.html") {
      body = "<div class=\"center comicpic\"><img id=\"pic\" src=\"http://127.0.0.1:" + std::to_string(port.load()) +
             "/pic.jpg\" /></div>\r\n";
    } else {
      std::lock_guard lock(m);
      body = picture;
    }
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  port = site.port();
  auto cache = std::make_shared<TPictureCache>(dir / "pictures", 1 << 20);
  TCachedPictureSource source(cache, MakeSitePictures);
  TSourcedPicture busy = source.Fetch(site.Url("/page.html"));
  EXPECT_EQ(busy.Bytes, picture);  // shown as it came
  EXPECT_FALSE(busy.Keep);         // never kept
  EXPECT_FALSE(cache->FindPicture(site.Url("/pic.jpg")));
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(2000, 'j');
  {
    std::lock_guard lock(m);
    picture = jpeg;
  }
  // The bytes come back before anything is written: the caller keeps them
  // once whoever waits has them.
  TSourcedPicture fresh = source.Fetch(site.Url("/page.html"));
  EXPECT_EQ(fresh.Bytes, jpeg);
  EXPECT_EQ(cache->Count(), 0u);
  EXPECT_FALSE(fs::exists(cache->PicturePath(site.Url("/pic.jpg"))));
  ASSERT_TRUE(fresh.Keep);
  fresh.Keep(fresh.Bytes);
  EXPECT_EQ(cache->FindPicture(site.Url("/pic.jpg")), jpeg);
  EXPECT_EQ(cache->FindPictureUrl(site.Url("/page.html")), site.Url("/pic.jpg"));
  const size_t requests = site.Requests().size();
  TSourcedPicture again = source.Fetch(site.Url("/page.html"));
  EXPECT_EQ(again.Bytes, jpeg);
  EXPECT_FALSE(again.Keep);
  EXPECT_EQ(site.Requests().size(), requests);  // page address and picture both from the cache
}
