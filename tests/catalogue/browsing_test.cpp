// The browsing state without a window: each command from a state answers the
// worker request, what to show and the location, as the main window applies them;
// each answer (rows or a failure) what the window shows then and what "刷新" asks.
#include "catalogue/browsing.h"

#include <gtest/gtest.h>

#include <sstream>

#include "catalogue/shared.h"
#include "catalogue/worker.h"
#include "common/exception.h"

namespace {

using S = TBrowseStep;

class BrowsingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    favourites_ = std::make_shared<TCTBooksList>();
    favourites_->Stored = true;
    for (const char* name : {"F0", "F1", "F2"}) favourites_->Add(name, std::string("http://h/") + name + "/");
    history_ = std::make_shared<TCTChaptersList>();
    history_->Add("H0", "http://h/h0.html");
    SetCurrentBooksList(std::make_shared<TCTBooksList>());
  }
  void TearDown() override {
    SetCurrentBooksList(std::make_shared<TCTBooksList>());
    SetCurrentChaptersList(std::make_shared<TCTChaptersList>());
  }

  // One command in words: "latest", "letter C", "page 3" (of the letter),
  // "listing-page 2" (of the listing shown), "search T", "author T", "link" (a
  // welcome-page link to book L0),
  // "books" (the listing's books arrive: B0 without chapters, B1 with one),
  // "open N", "back", "forward", "refresh", "favourite N", "history", "closed",
  // and the answer to the request waited for: "arrived" or "failed".
  TBrowseStep Run(const std::string& command) {
    std::istringstream in(command);
    std::string verb, arg;
    in >> verb >> arg;
    if (verb == "latest") return b_.Latest();
    if (verb == "letter") return b_.Letter(arg);
    if (verb == "page") return b_.LetterPage(std::stoi(arg));
    if (verb == "listing-page") return b_.ListingPage(std::stoi(arg));
    if (verb == "link") return b_.OpenLinkedBook("L0", "http://h/l0/index.html");
    if (verb == "search") return b_.Search(arg, false);
    if (verb == "author") return b_.Search(arg, true);
    if (verb == "open") {  // the view shows the current books
      auto book = CurrentBooksList()->Items(std::stoi(arg));
      return b_.OpenRow(std::stoi(arg), book ? book->BookName() : "");
    }
    if (verb == "back") return b_.Back();
    if (verb == "forward") return b_.Forward();
    if (verb == "refresh") return b_.Refresh(favourites_);
    if (verb == "favourite") return b_.OpenFavourite(favourites_, std::stoi(arg));
    if (verb == "history") return b_.OpenFromHistory(history_, 0);
    if (verb == "closed") return b_.ViewerClosed();
    if (verb == "arrived") return b_.Arrived();
    if (verb == "failed") return b_.Failed("请求[http://h/x], 异常[连接服务器失败]");
    if (verb == "books") {
      auto books = CurrentBooksList();
      books->Add("B0", "http://h/b0/index.html");
      books->Add("B1", "http://h/b1/index.html");
      books->Items(1)->Chapters()->Add("C0", "http://h/b1/1.html");
      return {};
    }
    ADD_FAILURE() << "unknown command " << command;
    return {};
  }
  TBrowseStep RunAll(const std::vector<std::string>& steps) {
    TBrowseStep step;
    for (const std::string& s : steps) step = Run(s);
    return step;
  }

  TBrowsing b_;
  std::shared_ptr<TCTBooksList> favourites_;
  std::shared_ptr<TCTChaptersList> history_;
};

// Commands: the request, the level, what is shown, the location, the forward
// index, and whether the window waits (with the animation), shows or hides the
// page bar and switches to the list's tab.
struct Expect {
  S::TRequest request;
  TJobKind level;  // of the state afterwards, and of the job written
  TListSource source;
  int page;
  std::string key;
  S::TShow show;
  std::string location;
  int forward;
  bool animate;
  int paging;
  bool to_list;
};

struct Case {
  const char* name;
  std::vector<std::string> steps;  // the last one is checked
  Expect expect;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandTest : public BrowsingTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandTest, AnswersTheRequestTheViewAndTheLocation) {
  const Case& c = GetParam();
  const TBrowseStep step = RunAll(c.steps);
  const Expect& e = c.expect;
  EXPECT_EQ(step.request, e.request);
  EXPECT_EQ(b_.Level, e.level);
  if (step.request != S::rqNone) {
    EXPECT_EQ(step.job.JobKind, e.level);
    EXPECT_EQ(step.job.ListSource, e.source);
    EXPECT_EQ(step.job.PageIndex, e.page);
    EXPECT_EQ(step.job.SearchKey, e.key);
  }
  EXPECT_EQ(step.show, e.show);
  EXPECT_EQ(b_.Location, e.location);
  EXPECT_EQ(b_.ForwardIndex, e.forward);
  EXPECT_EQ(step.animate, e.animate);
  EXPECT_EQ(step.paging, e.paging);
  EXPECT_EQ(step.to_list, e.to_list);
}

const std::string kStart = "当前位置：";
const std::string kLatest = "当前位置：最新画册->";
const std::string kLetterC1 = "当前位置：字母索引-C->第1页";
const std::string kLetterC3 = "当前位置：字母索引-C->第3页";

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        // A new listing: its rows go at once (shBooks of the new empty list) and the window waits.
        Case{"Latest", {"latest"}, {S::rqNew, jkListing, lsLatest, 1, "", S::shBooks, kLatest, -1, true, 1, false}},
        Case{"Letter", {"letter C"}, {S::rqNew, jkListing, lsLetter, 1, "C", S::shBooks, kLetterC1, -1, true, 1, true}},
        Case{"LetterPage", {"letter C", "page 3"}, {S::rqNew, jkListing, lsLetter, 3, "C", S::shBooks, kLetterC3, -1, true, 1, true}},
        // A search says where the rows come from, as the other listings do.
        Case{"SearchByName", {"letter C", "search Tom"}, {S::rqNew, jkListing, lsSearch, 1, "Tom", S::shBooks, "当前位置：搜索漫画名-Tom->", -1, true, 1, true}},
        Case{"SearchByAuthor", {"author Tom"}, {S::rqNew, jkListing, lsSearch, 1, "Tom", S::shBooks, "当前位置：搜索作者-Tom->", -1, true, 1, true}},
        // Every listing the site pages is paged; its location names the page after the first.
        Case{"SearchPage", {"search Tom", "arrived", "listing-page 2"}, {S::rqNew, jkListing, lsSearch, 2, "Tom", S::shBooks, "当前位置：搜索漫画名-Tom->第2页", -1, true, 1, true}},
        Case{"LatestPage", {"latest", "arrived", "listing-page 3"}, {S::rqNew, jkListing, lsLatest, 3, "", S::shBooks, "当前位置：最新画册->第3页", -1, true, 1, true}},
        Case{"LetterPageOfTheShownLetter", {"letter C", "arrived", "listing-page 2"}, {S::rqNew, jkListing, lsLetter, 2, "C", S::shBooks, "当前位置：字母索引-C->第2页", -1, true, 1, true}},
        Case{"EmptySearchDoesNothing", {"search"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shNothing, kStart, -1, false, -1, false}},
        // A book without chapters: the books' rows go until its chapters come.
        Case{"OpenBookFetchesItsChapters", {"letter C", "page 3", "books", "open 0"}, {S::rqAgain, jkChapters, lsLetter, 3, "C", S::shChapters, kLetterC3 + "->B0", 0, true, 0, false}},
        Case{"OpenBookWithChaptersShowsThem", {"letter C", "page 3", "books", "open 1"}, {S::rqFields, jkChapters, lsLetter, 3, "C", S::shChapters, kLetterC3 + "->B1", 1, false, 0, false}},
        Case{"OpenMissingRow", {"latest", "books", "open 5"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shNothing, kLatest, -1, false, -1, false}},
        // Back returns to the books' own location, their page included.
        Case{"BackShowsTheBooks", {"letter C", "page 3", "books", "open 0", "back"}, {S::rqFields, jkListing, lsLetter, 3, "C", S::shBooks, kLetterC3, 0, false, 1, false}},
        Case{"BackOnBooksOnlyShowsThePageBar", {"latest", "back"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shNothing, kLatest, -1, false, 1, false}},
        Case{"ForwardFetchesAgain", {"latest", "books", "open 1", "back", "forward"}, {S::rqAgain, jkChapters, lsLatest, 1, "", S::shChapters, kLatest + "B1", 1, true, 0, false}},
        Case{"ForwardWithoutABook", {"latest", "forward"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shNothing, kLatest, -1, false, -1, false}},
        // Again: what is shown stays until the answer replaces it.
        Case{"RefreshListsAgain", {"letter C", "refresh"}, {S::rqAgain, jkListing, lsLetter, 1, "C", S::shNothing, kLetterC1, -1, true, -1, false}},
        Case{"RefreshChapters", {"latest", "books", "open 1", "refresh"}, {S::rqAgain, jkChapters, lsLatest, 1, "", S::shNothing, kLatest + "B1", 1, true, -1, false}},
        Case{"FavouriteOpensItsChapters", {"favourite 0"}, {S::rqAgain, jkChapters, lsLatest, 1, "", S::shChapters, "当前位置：我的收藏->F0", 0, true, 0, false}},
        // A welcome-page link opens its book in a list of its own, never listed again.
        Case{"LinkOpensItsBook", {"letter C", "link"}, {S::rqAgain, jkChapters, lsLetter, 1, "C", S::shChapters, "当前位置：最新信息->L0", 0, true, 0, true}},
        Case{"RefreshOnALinkedBookShowsItFromMemory", {"link", "back", "refresh"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shBooks, "当前位置：最新信息->", 0, false, -1, false}},
        Case{"RefreshOnFavouritesShowsThemFromMemory", {"favourite 0", "back", "refresh"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shBooks, "当前位置：我的收藏->", 0, false, -1, false}},
        // The viewer waits for its own pages: the main window waits for nothing.
        Case{"ChapterOpensTheViewer", {"latest", "books", "open 1", "open 0"}, {S::rqFields, jkOpenChapter, lsLatest, 1, "", S::shViewer, kLatest + "B1", 1, false, -1, false}},
        Case{"ViewerClosedReturnsToChapters", {"latest", "books", "open 1", "open 0", "closed"}, {S::rqFields, jkChapters, lsLatest, 1, "", S::shNothing, kLatest + "B1", 1, false, -1, false}},
        Case{"HistoryFromBooksReturnsToBooks", {"latest", "history", "closed"}, {S::rqFields, jkListing, lsLatest, 1, "", S::shNothing, kLatest, -1, false, -1, false}},
        Case{"HistoryFromChaptersReturnsToChapters", {"latest", "books", "open 1", "history", "closed"}, {S::rqFields, jkChapters, lsLatest, 1, "", S::shNothing, kLatest + "B1", 1, false, -1, false}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Answers: what the window shows after the last step, whether the failure line
// shows, and what "刷新" asks for then: a listing ("C 3": its key and page), a
// book's chapters (its name), or nothing ("").
struct AnswerExpect {
  TJobKind level;
  S::TShow show;
  std::string location;
  bool failure;
  bool clear_pages;
  bool top;
  int select;
  std::string refresh;
};

struct AnswerCase {
  const char* name;
  std::vector<std::string> steps;
  AnswerExpect expect;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerTest : public BrowsingTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, ShowsWhatTheLocationSaysAndRefreshTriesAgain) {
  const AnswerCase& c = GetParam();
  const TBrowseStep step = RunAll(c.steps);
  const AnswerExpect& e = c.expect;
  EXPECT_EQ(b_.Level, e.level);
  EXPECT_EQ(step.show, e.show);
  EXPECT_EQ(b_.Location, e.location);
  EXPECT_EQ(b_.Failure, e.failure ? "加载失败：连接服务器失败，请点击“刷新”重试" : "");
  EXPECT_EQ(step.clear_pages, e.clear_pages);
  EXPECT_EQ(step.top, e.top);
  EXPECT_EQ(step.select, e.select);

  const TBrowseStep again = Run("refresh");
  std::string asked;
  if (again.request != S::rqNone && again.job.JobKind == jkListing)
    asked = again.job.SearchKey + " " + std::to_string(again.job.PageIndex);
  if (again.request != S::rqNone && again.job.JobKind == jkChapters) asked = again.job.Book->BookName();
  EXPECT_EQ(asked, e.refresh);
  EXPECT_EQ(again.animate, again.request != S::rqNone);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(
        AnswerCase{"NewListingStartsAtTheTop", {"letter C", "books", "arrived"}, {jkListing, S::shNothing, kLetterC1, false, false, true, -1, "C 1"}},
        AnswerCase{"ListingShownAgainKeepsItsPlace", {"letter C", "arrived", "refresh", "arrived"}, {jkListing, S::shNothing, kLetterC1, false, false, false, -1, "C 1"}},
        // A failed listing: its rows went when it was asked for; its location stays.
        AnswerCase{"ListingFails", {"letter C", "failed"}, {jkListing, S::shNothing, kLetterC1, true, true, false, -1, "C 1"}},
        AnswerCase{"PageOfTheShownLetterKeepsThePages", {"letter C", "arrived", "page 3", "failed"}, {jkListing, S::shNothing, kLetterC3, true, false, false, -1, "C 3"}},
        AnswerCase{"AnotherLetterEmptiesThePages", {"letter C", "arrived", "letter D", "failed"}, {jkListing, S::shNothing, "当前位置：字母索引-D->第1页", true, true, false, -1, "D 1"}},
        AnswerCase{"SearchFails", {"search Tom", "failed"}, {jkListing, S::shNothing, "当前位置：搜索漫画名-Tom->", true, true, false, -1, "Tom 1"}},
        AnswerCase{"RefreshFailsKeepingTheRows", {"letter C", "books", "arrived", "refresh", "failed"}, {jkListing, S::shNothing, kLetterC1, true, false, false, -1, "C 1"}},
        // A book that fails returns to its books, which open again; "刷新" is that book.
        AnswerCase{"BookFails", {"letter C", "page 3", "books", "arrived", "open 0", "failed"}, {jkListing, S::shBooks, kLetterC3, true, false, false, 0, "B0"}},
        AnswerCase{"ForwardFails", {"latest", "books", "open 1", "back", "forward", "failed"}, {jkListing, S::shBooks, kLatest, true, false, false, 1, "B1"}},
        AnswerCase{"LinkedBookFails", {"link", "failed"}, {jkListing, S::shBooks, "当前位置：最新信息->", true, false, false, 0, "L0"}},
        AnswerCase{"FavouriteFailsShowingTheFavourites", {"favourite 1", "failed"}, {jkListing, S::shBooks, "当前位置：我的收藏->", true, false, false, 1, "F1"}},
        AnswerCase{"ChaptersShownAgainFail", {"latest", "books", "open 1", "refresh", "failed"}, {jkChapters, S::shNothing, kLatest + "B1", true, false, false, -1, "B1"}},
        AnswerCase{"BookFailsUnderTheViewer", {"latest", "books", "open 0", "history", "failed", "closed"}, {jkListing, S::shNothing, kLatest, true, false, false, -1, "B0"}},
        // The failure shows until a request succeeds, or the list shows something else.
        AnswerCase{"FailureShowsWhileTheNextLoads", {"letter C", "failed", "letter D"}, {jkListing, S::shBooks, "当前位置：字母索引-D->第1页", true, false, false, -1, "D 1"}},
        AnswerCase{"RetriedAndArrived", {"latest", "books", "open 0", "failed", "refresh", "arrived"}, {jkChapters, S::shNothing, kLatest + "B0", false, false, true, -1, "B0"}},
        AnswerCase{"OtherBookFromMemoryEndsTheFailure", {"latest", "books", "open 0", "failed", "open 1"}, {jkChapters, S::shChapters, kLatest + "B1", false, false, true, -1, "B1"}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(BrowsingTest, FailureReasonIsTheInnermostCause) {
  const struct {
    const char* message;
    const char* reason;
  } cases[] = {
      {"请求[http://h/a?b=[1]], 异常[连接服务器失败]", "连接服务器失败"},
      {"请求[http://h/a], 异常[HTTP错误[414]]", "HTTP错误[414]"},  // its own brackets kept
      {"没有打开的漫画", "没有打开的漫画"},                            // not wrapped
      {"请求[http://h/a], 异常[", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureReason(c.message), c.reason) << c.message;
  EXPECT_EQ(FailureText(""), "加载失败，请点击“刷新”重试");
}

// Deleting favourite n while the favourites are the books shown: the rows are
// shown again, and "前进" still opens the book it opened before.
TEST_F(BrowsingTest, DeletedFavouriteMovesTheIndexesWithTheirBooks) {
  RunAll({"favourite 2", "back"});
  ASSERT_EQ(b_.ForwardIndex, 2);
  favourites_->Delete(0);
  TBrowseStep step = b_.FavouriteDeleted(favourites_, 0);
  EXPECT_EQ(step.show, S::shBooks);
  EXPECT_EQ(b_.ForwardIndex, 1);
  step = Run("forward");
  ASSERT_EQ(step.request, S::rqAgain);
  EXPECT_EQ(step.job.Book->BookName(), "F2");

  // Deleting the book "前进" would open: it opens nothing.
  Run("back");
  favourites_->Delete(1);
  b_.FavouriteDeleted(favourites_, 1);
  EXPECT_EQ(b_.ForwardIndex, -1);
  EXPECT_EQ(Run("forward").request, S::rqNone);
}

TEST_F(BrowsingTest, DeletedFavouriteWhoseChaptersAreShownStillOpensItsOwn) {
  Run("favourite 1");
  favourites_->Items(1)->Chapters()->Add("F1-C0", "http://h/F1/1.html");
  b_.Arrived();
  favourites_->Delete(1);
  EXPECT_EQ(b_.FavouriteDeleted(favourites_, 1).show, S::shNothing);  // the chapters stay
  const TBrowseStep step = b_.OpenRow(0, "F1-C0");
  ASSERT_EQ(step.show, S::shViewer);
  EXPECT_EQ(CurrentChaptersList()->Items(0)->ChaptersName(), "F1-C0");
  EXPECT_EQ(b_.OpenBook->BookName(), "F1");
}

TEST_F(BrowsingTest, DeletedFavouriteThatFailedToOpenIsNotTriedAgain) {
  RunAll({"favourite 1", "failed"});
  favourites_->Delete(1);
  b_.FavouriteDeleted(favourites_, 1);
  EXPECT_EQ(b_.Failure, "");
  EXPECT_EQ(Run("refresh").show, S::shBooks);  // the favourites again, from memory
}

// Deleted while its chapters load, then the load fails: nothing is left to try
// again, so no failure asks for "刷新", which shows the favourites.
TEST_F(BrowsingTest, DeletedWhileItLoadsThenFailedAsksForNothing) {
  Run("favourite 1");
  favourites_->Delete(1);
  b_.FavouriteDeleted(favourites_, 1);
  Run("failed");
  EXPECT_EQ(b_.Failure, "");
  EXPECT_EQ(Run("refresh").show, S::shBooks);
}

// A listing fetched again may order its books otherwise: "前进" opens the book it
// named, wherever the new list holds it.
TEST_F(BrowsingTest, ForwardFollowsItsBookIntoARefreshedListing) {
  RunAll({"latest", "books", "arrived", "open 0", "arrived", "back"});
  ASSERT_EQ(b_.ForwardIndex, 0);
  const TBrowseStep again = Run("refresh");
  ASSERT_EQ(again.request, S::rqAgain);
  for (const char* name : {"NEW", "B1", "B0"}) again.job.Books->Add(name, std::string("http://h/") + name + "/");
  again.job.Books->Items(2)->SetBookUrl("http://h/b0/index.html");
  SetCurrentBooksList(again.job.Books);  // as the window does when its rows arrive
  b_.Arrived();
  EXPECT_EQ(b_.ForwardIndex, 2);
  const TBrowseStep forward = Run("forward");
  ASSERT_EQ(forward.request, S::rqAgain);
  EXPECT_EQ(forward.job.Book->BookName(), "B0");
}

// What the viewer opens on: a chapter of the list with its book and its book's
// chapters (from the first page: the window puts in the page its history entry
// names); a history entry with the book and the page it keeps.
TEST_F(BrowsingTest, OpeningAChapterNamesItsBookAndWhereItOpens) {
  for (const char* s : {"latest", "books", "open 1"}) Run(s);
  auto book = CurrentBooksList()->Items(1);
  ASSERT_EQ(Run("open 0").show, TBrowseStep::shViewer);
  EXPECT_EQ(b_.Reading.Chapter, book->Chapters()->Items(0));
  EXPECT_EQ(b_.Reading.BookChapters, book->Chapters());
  EXPECT_EQ(b_.Reading.BookName, "B1");
  EXPECT_EQ(b_.Reading.BookUrl, "http://h/b1/index.html");
  EXPECT_EQ(b_.Reading.StartPage, 0);
  EXPECT_EQ(b_.Reading.Entry, nullptr);

  auto entry = history_->Items(0);
  entry->BookName = "B9";
  entry->BookUrl = "http://h/b9/index.html";
  entry->LastPage = 4;
  Run("history");
  EXPECT_EQ(b_.Reading.Chapter, entry);
  EXPECT_EQ(b_.Reading.Entry, entry);
  EXPECT_EQ(b_.Reading.BookChapters, nullptr);  // fetched by the viewer's first job
  EXPECT_EQ(b_.Reading.BookName, "B9");
  EXPECT_EQ(b_.Reading.BookUrl, "http://h/b9/index.html");
  EXPECT_EQ(b_.Reading.StartPage, 3);
}

// The favourites are a books list a listing must never clear or fill: shown as
// the books, the request the fields describe would list into them, and the
// worker refuses it before anything is cleared or fetched.
TEST_F(BrowsingTest, AListingIntoTheFavouritesIsRefused) {
  RunAll({"letter C", "favourite 0", "back"});
  ASSERT_EQ(CurrentBooksList(), favourites_);
  TMyCartoonThread worker("http://127.0.0.1:1", true);
  try {
    worker.RunJob(RequestFromShared(b_.Listing));
    ADD_FAILURE() << "a listing into the favourites ran";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "收藏夹不能用于书目列表");
  }
  ASSERT_EQ(favourites_->Count(), 3);
  EXPECT_EQ(favourites_->Items(0)->BookName(), "F0");

  EXPECT_FALSE(b_.PagingApplies());  // the page box holds no pages of the favourites

  b_.Letter("A");
  EXPECT_NE(CurrentBooksList(), favourites_);
  EXPECT_FALSE(b_.PagingApplies());  // its pages are not known yet
  EXPECT_EQ(b_.ListedLetter(), "A");
  b_.Arrived();
  EXPECT_TRUE(b_.PagingApplies());
  b_.Search("x", false);
  b_.Arrived();
  EXPECT_TRUE(b_.PagingApplies());  // a search is paged as well
  EXPECT_EQ(b_.ListedLetter(), "");
}

}  // namespace
