// The check for new chapters against the sample site behind a scripted proxy,
// and what the favourites store keeps of it.
#include <gtest/gtest.h>

#include <mutex>

#include "demosite.h"
#include "platform/codepage.h"
#include "siteproxy.h"
#include "tempdir.h"
#include "wait.h"
#include "userdata/favcheck.h"
#include "userdata/favorites.h"

using namespace std::chrono_literals;
using testsupport::SiteProxy;

namespace {

// What a round told, waited on as it comes.
struct Sink : IFavoritesCheckSink {
  // Guards all three fields, since a round may report from another thread, as TFavoritesChecker
  // does in StoppingEndsAWaitAtOnce.
  std::mutex mutex;
  std::vector<TCheckedBook> books;
  std::vector<std::pair<int, int>> progress;
  // Empty until Ended is called; Round dereferences it, so every round run through Round must call
  // Ended before Run returns.
  std::optional<TRoundEnd> end;

  void Progress(int done, int total) override {
    std::lock_guard lock(mutex);
    progress.emplace_back(done, total);
  }
  void Book(const TCheckedBook& book) override {
    std::lock_guard lock(mutex);
    books.push_back(book);
  }
  void Ended(const TRoundEnd& e) override {
    std::lock_guard lock(mutex);
    end = e;
  }
};

// The site and its proxy speak UTF-8.
std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

class FavoritesCheckTest : public ::testing::Test {
 protected:
  // The site serves twelve books, but only ids 1 to 4 become favourites, so a request for any
  // other book would show up in the proxy's log.
  static demo::SiteOptions Options() {
    demo::SiteOptions o;
    o.books = 12;
    return o;
  }
  // Members are built in declaration order, so site_ exists before proxy_ takes its root; swapping
  // the two fields would hand the proxy an unbuilt site.
  FavoritesCheckTest() : site_(Options()), proxy_(site_.Root()) {
    // Favourites get indices 0 to 3 for ids 1 to 4, so book 2 is index 1 in the store, in news_
    // and in the sink's book list.
    for (int id : {1, 2, 3, 4}) {
      const std::string url = proxy_.Root() + Path(id);
      store_.AddFavorite("book " + std::to_string(id), url, "");
      targets_.push_back({"book " + std::to_string(id), url});
    }
  }
  static std::string Path(int id) { return "/comic/" + std::to_string(id) + "/index.html"; }

  // One round on the calling thread; each checked book goes into the store.
  TRoundEnd Round(Sink& sink, TCheckPacing pacing = {.DelayMs = 0}) {
    // The default DelayMs of 0 keeps the tests from waiting between book pages.
    TFavoritesCheck check(proxy_.Root(), pacing);
    check.Run(targets_, sink);
    // Only books without an error reach the store. news_ keeps each index's last result, so a book
    // that fails later keeps its older entry.
    for (const TCheckedBook& b : sink.books)
      if (b.Error.empty()) news_[b.Index] = store_.Checked(b.Url, b.Chapters);
    return *sink.end;
  }

  demo::DemoSite site_;
  SiteProxy proxy_;
  TCTFavoritesList store_{nullptr};
  std::vector<TFavoriteTarget> targets_;
  std::map<int, TFavoriteNews> news_;
};

}  // namespace

// The first round only records what each book lists, so every NewCount is 0.
TEST_F(FavoritesCheckTest, NewChaptersAreReportedUntilSeen) {
  {
    Sink first;  // records the chapters, reports nothing
    TRoundEnd end = Round(first);
    EXPECT_EQ(end.Checked, 4);
    EXPECT_TRUE(end.NotChecked.empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(news_[i].NewCount, 0) << i;
    EXPECT_EQ(first.progress.back(), std::make_pair(4, 4));
  }
  // Book 2 (index 1) lists chapters 1-4 on the site; two more appear.
  proxy_.AddChapters(Path(2), {Utf8("第6话"), Utf8("第5话")});
  // Nothing is marked seen between the two rounds, so both rounds report the same two new
  // chapters.
  for (int round = 0; round < 2; ++round) {  // reported again while not seen
    Sink sink;
    Round(sink);
    EXPECT_EQ(news_[1].NewCount, 2) << round;
    EXPECT_EQ(news_[1].Newest, "第6话") << round;
    EXPECT_EQ(news_[0].NewCount, 0);
    // The proxy serves an added chapter at 101.html, while 1.html was listed in the first round
    // and stays known.
    EXPECT_TRUE(store_.IsNewChapter(1, proxy_.Root() + "/comic/2/101.html"));
    EXPECT_FALSE(store_.IsNewChapter(1, proxy_.Root() + "/comic/2/1.html"));
  }
  EXPECT_TRUE(store_.MarkSeen(1));
  EXPECT_EQ(store_.News(1).NewCount, 0);
  Sink after;
  Round(after);
  EXPECT_EQ(news_[1].NewCount, 0);
  proxy_.AddChapters(Path(2), {Utf8("第7话")});
  Sink more;
  Round(more);
  EXPECT_EQ(news_[1].NewCount, 1);
  EXPECT_EQ(news_[1].Newest, "第7话");
}

// With DelayMs 150, the proxy's timestamps for the four book pages must lie at least 150 ms apart.
TEST_F(FavoritesCheckTest, BookPagesAreRequestedTheDelayApart) {
  Sink sink;
  Round(sink, {.DelayMs = 150});
  const auto requests = proxy_.Requests("/comic/");
  ASSERT_EQ(requests.size(), 4u);
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_GE(requests[i].at - requests[i - 1].at, 150ms) << i;
}

TEST_F(FavoritesCheckTest, RetryAfterIsWaitedOutAndTheSameBookAskedAgain) {
  // Book 2 answers once with 429 and Retry-After 3, then with its real page.
  proxy_.Answer(Path(2), 429, "3", 1);
  Sink sink;
  TRoundEnd end = Round(sink);
  EXPECT_EQ(end.Checked, 4);
  EXPECT_TRUE(end.Reason.empty());
  const auto requests = proxy_.Requests(Path(2));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].status, 429);
  EXPECT_GE(requests[1].at - requests[0].at, 3s);
  // Five requests: the four books plus the repeat of book 2.
  EXPECT_EQ(proxy_.Requests("/comic/").size(), 5u);
  ASSERT_EQ(sink.books.size(), 4u);
  EXPECT_EQ(sink.books[1].Error, "");  // checked in the end: not a failed book
  EXPECT_EQ(sink.books[1].Chapters.size(), 4u);
}

// A 503 without Retry-After and a 404 each fail their own book, and the round goes on, so the
// count is 2 checked and 2 failed.
TEST_F(FavoritesCheckTest, A503WithoutRetryAfterIsAFailedBook) {
  proxy_.Answer(Path(3), 503, "", -1);
  proxy_.Answer(Path(1), 404, "", -1);
  Sink sink;
  TRoundEnd end = Round(sink);
  EXPECT_EQ(end.Checked, 2);
  EXPECT_EQ(end.Failed, 2);
  ASSERT_EQ(sink.books.size(), 4u);
  EXPECT_NE(sink.books[0].Error.find("404"), std::string::npos) << sink.books[0].Error;
  EXPECT_NE(sink.books[2].Error.find("503"), std::string::npos) << sink.books[2].Error;
  EXPECT_TRUE(sink.books[1].Error.empty());
  // A failed book keeps no marks: its next check is its first.
  EXPECT_FALSE(store_.WasChecked(0));
  EXPECT_TRUE(store_.WasChecked(1));
}

TEST_F(FavoritesCheckTest, ASecondWaitInARowEndsTheRoundNamingTheBooksLeft) {
  // Book 2 answers 503 with Retry-After 0 twice. The first time it is waited out and asked again;
  // the second wait in a row ends the round. Indices 1, 2 and 3 are left, book 2 itself included.
  proxy_.Answer(Path(2), 503, "0", 2);
  Sink sink;
  TRoundEnd end = Round(sink);
  EXPECT_EQ(end.Checked, 1);
  EXPECT_EQ(end.NotChecked, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(end.Reason.find("503"), std::string::npos);
  EXPECT_EQ(proxy_.Requests("/comic/").size(), 3u);  // book 1, book 2 twice
}

TEST_F(FavoritesCheckTest, ALongerPauseThanAllowedEndsTheRound) {
  // A pause of 86400 s is too long to wait, so the round ends after one request and all four books
  // stay unchecked.
  proxy_.Answer(Path(1), 429, "86400", 1);
  Sink sink;
  TRoundEnd end = Round(sink);
  EXPECT_EQ(end.NotChecked.size(), 4u);
  EXPECT_NE(end.Reason.find("86400"), std::string::npos);
  EXPECT_EQ(proxy_.Requests("/comic/").size(), 1u);
}

TEST_F(FavoritesCheckTest, StoppingEndsAWaitAtOnce) {
  // The 500 s wait is long enough that the round can only end in time if leaving the block stops
  // the checker.
  proxy_.Answer(Path(1), 429, "500", 1);
  auto sink = std::make_shared<Sink>();
  {
    TFavoritesChecker checker(proxy_.Root(), {.DelayMs = 0});
    ASSERT_TRUE(checker.Start(targets_, sink));
    EXPECT_FALSE(checker.Start(targets_, sink));  // one round at a time
    ASSERT_TRUE(testsupport::WaitFor([&] { return !proxy_.Requests("/comic/").empty(); }));
  }  // the window closes: the checker stops and joins
  ASSERT_TRUE(sink->end);
  EXPECT_TRUE(sink->end->Stopped);
  EXPECT_EQ(sink->end->NotChecked.size(), 4u);
}

TEST(RetryAfter, SecondsOrAnHttpDate) {
  const TDateTime now = 45000.5;  // 15 March 2023, 12:00 UTC
  struct Case {
    const char* value;
    // nullopt marks a value the parser rejects.
    std::optional<long long> seconds;
  } cases[] = {
      {"3", 3},
      {" 120 ", 120},
      {"0", 0},
      {"99999999999999999999", 86400LL * 365},  // bounded, no overflow
      {"Wed, 15 Mar 2023 12:00:30 GMT", 30},
      {"Wed, 15 Mar 2023 11:00:00 GMT", 0},      // already past
      {"Wed, 15 Mar 2023 13:00:30 +0100", 30},  // a zone other than GMT
      {"-5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {"Wed, 45 Mar 2023 12:00:30 GMT", std::nullopt},  // no such day
  };
  // The +0100 case is 12:00:30 UTC, so 30 s. The huge number is clamped to one year, 86400 × 365
  // s.
  for (const Case& c : cases) EXPECT_EQ(RetryAfterSeconds(c.value, now), c.seconds) << c.value;
}
