// The browsing state without a window: each command from a state answers the
// worker request, what to show and the location, as the main window applies them.
#include "catalogue/browsing.h"

#include <gtest/gtest.h>

#include <sstream>

#include "catalogue/shared.h"

namespace {

struct Expect {
  TBrowseStep::TRequest request;
  TJobKind level;       // of the state afterwards, and of the job written
  TListSource source;
  int page;
  std::string key;
  TBrowseStep::TShow show;
  std::string location;
  int forward;
};

struct Case {
  const char* name;
  std::vector<std::string> steps;  // the last one is checked
  Expect expect;
};

class BrowsingTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    favourites_ = std::make_shared<TCTBooksList>();
    favourites_->Add("F0", "http://h/f0/");
    history_ = std::make_shared<TCTChaptersList>();
    history_->Add("H0", "http://h/h0.html");
    SetCurrentBooksList(std::make_shared<TCTBooksList>());
  }
  void TearDown() override {
    SetCurrentBooksList(std::make_shared<TCTBooksList>());
    SetCurrentChaptersList(std::make_shared<TCTChaptersList>());
  }

  // One command in words: "latest", "letter C", "page 3", "search T", "author T",
  // "books" (the listing's books arrive: B0 without chapters, B1 with one),
  // "open N", "back", "forward", "refresh", "favourite N", "history", "closed".
  TBrowseStep Run(const std::string& command) {
    std::istringstream in(command);
    std::string verb, arg;
    in >> verb >> arg;
    if (verb == "latest") return b_.Latest();
    if (verb == "letter") return b_.Letter(arg);
    if (verb == "page") return b_.LetterPage(std::stoi(arg));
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

  TBrowsing b_;
  std::shared_ptr<TCTBooksList> favourites_;
  std::shared_ptr<TCTChaptersList> history_;
};

TEST_P(BrowsingTest, AnswersTheRequestTheViewAndTheLocation) {
  const Case& c = GetParam();
  TBrowseStep step;
  for (const std::string& s : c.steps) step = Run(s);
  const Expect& e = c.expect;
  EXPECT_EQ(step.request, e.request);
  EXPECT_EQ(b_.Level, e.level);
  if (step.request != TBrowseStep::rqNone) {
    EXPECT_EQ(step.job.JobKind, e.level);
    EXPECT_EQ(step.job.ListSource, e.source);
    EXPECT_EQ(step.job.PageIndex, e.page);
    EXPECT_EQ(step.job.SearchKey, e.key);
  }
  EXPECT_EQ(step.show, e.show);
  EXPECT_EQ(b_.Location, e.location);
  EXPECT_EQ(b_.ForwardIndex, e.forward);
}

using S = TBrowseStep;
const std::string kStart = "当前位置：";
const std::string kLetterC3 = "当前位置：字母索引-C->第3页";

INSTANTIATE_TEST_SUITE_P(
    Commands, BrowsingTest,
    ::testing::Values(
        Case{"Latest", {"latest"}, {S::rqNew, jkListing, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->", -1}},
        Case{"Letter", {"letter C"}, {S::rqNew, jkListing, lsLetter, 1, "C", S::shNothing, "当前位置：字母索引-C->第1页", -1}},
        Case{"LetterPage", {"letter C", "page 3"}, {S::rqNew, jkListing, lsLetter, 3, "C", S::shNothing, kLetterC3, -1}},
        Case{"SearchKeepsTheLocation", {"letter C", "search Tom"}, {S::rqNew, jkListing, lsSearch, 1, "Tom", S::shNothing, "当前位置：字母索引-C->第1页", -1}},
        Case{"EmptySearchDoesNothing", {"search"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shNothing, kStart, -1}},
        Case{"OpenBookFetchesItsChapters", {"letter C", "page 3", "books", "open 0"}, {S::rqAgain, jkChapters, lsLetter, 3, "C", S::shNothing, kLetterC3 + "B0", 0}},
        Case{"OpenBookWithChaptersShowsThem", {"letter C", "page 3", "books", "open 1"}, {S::rqFields, jkChapters, lsLetter, 3, "C", S::shChapters, kLetterC3 + "B1", 1}},
        Case{"OpenMissingRow", {"latest", "books", "open 5"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->", -1}},
        // Back drops the last "->" part: with the page number, as it always has.
        Case{"BackShowsTheBooks", {"letter C", "page 3", "books", "open 0", "back"}, {S::rqFields, jkListing, lsLetter, 3, "C", S::shBooks, "当前位置：字母索引-C->", 0}},
        Case{"BackOnBooksOnlyShowsThePageBar", {"latest", "back"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->", -1}},
        Case{"ForwardFetchesAgain", {"latest", "books", "open 1", "back", "forward"}, {S::rqAgain, jkChapters, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->B1", 1}},
        Case{"ForwardWithoutABook", {"latest", "forward"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->", -1}},
        Case{"RefreshListsAgain", {"letter C", "refresh"}, {S::rqAgain, jkListing, lsLetter, 1, "C", S::shNothing, "当前位置：字母索引-C->第1页", -1}},
        Case{"RefreshChapters", {"latest", "books", "open 1", "refresh"}, {S::rqAgain, jkChapters, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->B1", 1}},
        Case{"FavouriteOpensItsChapters", {"favourite 0"}, {S::rqAgain, jkChapters, lsLatest, 1, "", S::shNothing, kStart, 0}},
        Case{"RefreshOnFavouritesShowsThemFromMemory", {"favourite 0", "back", "refresh"}, {S::rqNone, jkListing, lsLatest, 1, "", S::shBooks, kStart, 0}},
        Case{"ChapterOpensTheViewer", {"latest", "books", "open 1", "open 0"}, {S::rqFields, jkOpenChapter, lsLatest, 1, "", S::shViewer, "当前位置：最新画册->B1", 1}},
        Case{"ViewerClosedReturnsToChapters", {"latest", "books", "open 1", "open 0", "closed"}, {S::rqFields, jkChapters, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->B1", 1}},
        Case{"HistoryFromBooksReturnsToBooks", {"latest", "history", "closed"}, {S::rqFields, jkListing, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->", -1}},
        Case{"HistoryFromChaptersReturnsToChapters", {"latest", "books", "open 1", "history", "closed"}, {S::rqFields, jkChapters, lsLatest, 1, "", S::shNothing, "当前位置：最新画册->B1", 1}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(BrowsingTest, ListingsReplaceTheBooksButNeverTheFavourites) {
  b_.OpenFavourite(favourites_, 0);
  EXPECT_EQ(CurrentBooksList(), favourites_);
  b_.Letter("A");
  EXPECT_NE(CurrentBooksList(), favourites_);
  EXPECT_EQ(favourites_->Count(), 1);
  EXPECT_TRUE(b_.PagingApplies());
  b_.Search("x", false);
  EXPECT_FALSE(b_.PagingApplies());
}

}  // namespace
