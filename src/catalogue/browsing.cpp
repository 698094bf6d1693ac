#include "catalogue/browsing.h"

#include <vector>

#include "catalogue/shared.h"
#include "common/helpers.h"

TBrowseStep TBrowsing::Fields(TJobKind level) {
  Level = level;
  TBrowseStep step;
  step.request = TBrowseStep::rqFields;
  static_cast<TCartoonJob&>(step.job) = Listing;
  step.job.JobKind = level;
  return step;
}

TBrowseStep TBrowsing::StartListing(TCartoonJob job) {
  // A new empty listing replaces the current one; the favourites' own list is
  // only ever borrowed and is left as it is.
  auto books = std::make_shared<TCTBooksList>();
  SetCurrentBooksList(books);
  job.JobKind = jkListing;
  Level = jkListing;
  Listing = job;
  ForwardIndex = -1;
  TBrowseStep step;
  step.request = TBrowseStep::rqNew;
  step.job = ListingRequest(job, std::move(books));
  step.paging = 1;
  return step;
}

TBrowseStep TBrowsing::Latest() {
  TCartoonJob job = Listing;
  job.ListSource = lsLatest;
  job.PageIndex = 1;
  TBrowseStep step = StartListing(job);
  Location = "当前位置：最新画册->";
  return step;
}

TBrowseStep TBrowsing::Letter(const std::string& letter) {
  Listing.SearchKey = letter;
  return LetterPage(1);
}

TBrowseStep TBrowsing::LetterPage(int page) {
  TCartoonJob job = Listing;
  job.PageIndex = page;
  job.ListSource = lsLetter;
  TBrowseStep step = StartListing(job);
  step.animate = true;
  step.to_list = true;
  Location = "当前位置：字母索引-" + job.SearchKey + "->第" + std::to_string(page) + "页";
  return step;
}

TBrowseStep TBrowsing::Search(const std::string& text, bool by_author) {
  if (text.empty()) return {};
  TCartoonJob job = Listing;
  job.ListSource = lsSearch;
  job.PageIndex = 1;
  job.SearchKey = text;
  job.SearchType = by_author ? "author" : "name";
  TBrowseStep step = StartListing(job);
  step.animate = true;
  step.to_list = true;
  return step;
}

TBrowseStep TBrowsing::OpenRow(int row, const std::string& caption) {
  auto books = CurrentBooksList();
  if (Level == jkListing) {
    auto book = books->Items(row);
    if (!book) return {};
    TBrowseStep step = Fields(jkChapters);
    step.animate = true;
    ForwardIndex = row;
    books->CurrentIndex = row;
    if (book->Chapters()->Count() == 0) {
      step.request = TBrowseStep::rqAgain;
      step.job = ChaptersRequest(step.job, books, row);
    } else {
      step.show = TBrowseStep::shChapters;
      step.animate = false;
    }
    step.paging = 0;
    Location += caption;
    return step;
  }
  if (Level == jkChapters) {
    auto book = books->Items(books->CurrentIndex);
    // One list throughout: a fetch of the book's chapters may swap in another.
    auto chapters = book ? book->Chapters() : nullptr;
    if (!chapters || !chapters->Items(row)) return {};
    TBrowseStep step = Fields(jkOpenChapter);
    chapters->CurrentIndex = row;
    SetCurrentChaptersList(chapters);
    LevelBeforeHistory = -1;
    step.show = TBrowseStep::shViewer;
    return step;
  }
  return {};
}

TBrowseStep TBrowsing::ViewerClosed() {
  // A chapter read from the history while books were shown returns to the books.
  TBrowseStep step = Fields(LevelBeforeHistory == jkListing ? jkListing : jkChapters);
  LevelBeforeHistory = -1;
  return step;
}

TBrowseStep TBrowsing::Back() {
  TBrowseStep step;
  if (Level == jkChapters) {
    step = Fields(jkListing);
    step.show = TBrowseStep::shBooks;
    // The location loses its last "->" part.
    std::vector<std::string> parts;
    SplitText(Location, "->", parts);
    if (parts.size() >= 2) {
      std::string text;
      for (size_t k = 0; k + 1 < parts.size(); ++k) text += parts[k] + "->";
      Location = text;
    }
  }
  step.paging = 1;
  return step;
}

TBrowseStep TBrowsing::Forward() {
  if (Level != jkListing || ForwardIndex == -1) return {};
  auto books = CurrentBooksList();
  auto book = books->Items(ForwardIndex);
  if (!book) return {};
  TBrowseStep step = Fields(jkChapters);
  step.request = TBrowseStep::rqAgain;
  step.job = ChaptersRequest(step.job, books, ForwardIndex);
  step.animate = true;
  books->CurrentIndex = ForwardIndex;
  // Fetched afresh: until they come the book has none (a row still showing a
  // book opens nothing), and whoever holds the old list keeps it.
  book->SetChapters(std::make_shared<TCTChaptersList>());
  step.paging = 0;
  Location += book->BookName();
  return step;
}

TBrowseStep TBrowsing::Refresh(const std::shared_ptr<TCTBooksList>& favourites) {
  auto books = CurrentBooksList();
  TBrowseStep step;
  if (Level == jkListing) {
    // The favourites are never refilled by a listing: shown again from memory.
    if (books == favourites) {
      step.show = TBrowseStep::shBooks;
      return step;
    }
    // The listing again into a new list; the one shown stays as it is (and
    // current) until the new one is shown in its place.
    step.request = TBrowseStep::rqAgain;
    step.job = ListingRequest(Listing, std::make_shared<TCTBooksList>());
    step.animate = true;
  } else if (Level == jkChapters && ForwardIndex != -1 && books->Items(ForwardIndex)) {
    // The chapters shown stay until the new ones replace them.
    books->CurrentIndex = ForwardIndex;
    step.request = TBrowseStep::rqAgain;
    TCartoonJob fields = Listing;
    fields.JobKind = jkChapters;
    step.job = ChaptersRequest(fields, books, ForwardIndex);
    step.animate = true;
  }
  return step;
}

TBrowseStep TBrowsing::OpenFavourite(const std::shared_ptr<TCTBooksList>& favourites, int index) {
  auto book = favourites->Items(index);
  if (!book) return {};
  ForwardIndex = index;
  TBrowseStep step = Fields(jkChapters);
  step.request = TBrowseStep::rqAgain;
  step.job = ChaptersRequest(step.job, favourites, index);
  SetCurrentBooksList(favourites);
  favourites->CurrentIndex = index;
  book->SetChapters(std::make_shared<TCTChaptersList>());  // fetched afresh, as Forward
  step.paging = 0;
  return step;
}

TBrowseStep TBrowsing::OpenFromHistory(const std::shared_ptr<TCTChaptersList>& chapters, int entry) {
  LevelBeforeHistory = Level;
  TBrowseStep step = Fields(jkOpenChapter);
  SetCurrentChaptersList(chapters);
  chapters->CurrentIndex = entry;
  step.show = TBrowseStep::shViewer;
  return step;
}
