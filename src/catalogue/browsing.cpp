#include "catalogue/browsing.h"

#include <algorithm>
#include <vector>

#include "catalogue/shared.h"
#include "common/helpers.h"

namespace {

const char kFavouritesLocation[] = "当前位置：我的收藏->";
const char kLinkedLocation[] = "当前位置：最新信息->";
const char kStep[] = "->";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The location of a listing's page: the first page as it has always read, the
// others with their number.
std::string ListingLocation(const TCartoonJob& job) {
  const std::string page = "第" + std::to_string(job.PageIndex) + "页";
  switch (job.ListSource) {
    case lsLetter:
      return "当前位置：字母索引-" + job.SearchKey + "->" + page;
    case lsSearch:
      return std::string(job.SearchType == "author" ? "当前位置：搜索作者-" : "当前位置：搜索漫画名-") + job.SearchKey +
             "->" + (job.PageIndex > 1 ? page : std::string());
    case lsLatest:
    default:
      return std::string("当前位置：最新画册->") + (job.PageIndex > 1 ? page : std::string());
  }
}

// The index of the first book at `url` in `books`; -1 when none is.
int IndexOfUrl(TCTBooksList& books, const std::string& url) {
  if (url.empty()) return -1;
  for (int i = 0; i < books.Count(); ++i)
    if (auto b = books.Items(i); b && b->BookUrl() == url) return i;
  return -1;
}

bool SameListing(const TCartoonJob& a, const TCartoonJob& b) {
  return a.ListSource == b.ListSource && a.SearchKey == b.SearchKey && a.SearchType == b.SearchType;
}

}  // namespace

TBrowseStep TBrowsing::Fields(TJobKind level) {
  Level = level;
  TBrowseStep step;
  step.request = TBrowseStep::rqFields;
  static_cast<TCartoonJob&>(step.job) = Listing;
  step.job.JobKind = level;
  return step;
}

void TBrowsing::Moved(TWaiting waiting) {
  waiting_ = waiting;
  retry_book_ = false;
  // A request keeps the last failure on show until it succeeds; rows from memory end it.
  if (waiting == wtNothing) Failure.clear();
}

void TBrowsing::SetBaseLevel(TJobKind level) {
  if (Level == jkOpenChapter)
    LevelBeforeHistory = level;
  else
    Level = level;
}

TBrowseStep TBrowsing::StartListing(TCartoonJob job) {
  // A new empty listing replaces the current one; the favourites' own list is
  // only ever borrowed and is left as it is. The rows shown so far belong to
  // another place: they go at once.
  auto books = std::make_shared<TCTBooksList>();
  SetCurrentBooksList(books);
  job.JobKind = jkListing;
  Level = jkListing;
  Listing = job;
  ForwardIndex = -1;
  OpenBook.reset();
  linked_.reset();
  Moved(wtListing);
  TBrowseStep step;
  step.request = TBrowseStep::rqNew;
  step.job = ListingRequest(job, std::move(books));
  step.show = TBrowseStep::shBooks;
  step.animate = true;
  step.paging = 1;
  return step;
}

TBrowseStep TBrowsing::Latest() {
  TCartoonJob job = Listing;
  job.ListSource = lsLatest;
  job.PageIndex = 1;
  TBrowseStep step = StartListing(job);
  Location = ListingLocation(job);
  return step;
}

TBrowseStep TBrowsing::Letter(const std::string& letter) {
  Listing.SearchKey = letter;
  return LetterPage(1);
}

TBrowseStep TBrowsing::LetterPage(int page) {
  Listing.ListSource = lsLetter;
  return ListingPage(page);
}

TBrowseStep TBrowsing::ListingPage(int page) {
  TCartoonJob job = Listing;
  job.PageIndex = page;
  TBrowseStep step = StartListing(job);
  step.to_list = true;
  Location = ListingLocation(job);
  return step;
}

bool TBrowsing::PagingApplies() const {
  auto books = CurrentBooksList();
  return Level == jkListing && paged_ && SameListing(*paged_, Listing) && !books->Stored && books != linked_;
}

std::string TBrowsing::ListedLetter() const {
  auto books = CurrentBooksList();
  return Listing.ListSource == lsLetter && !books->Stored && books != linked_ ? Listing.SearchKey : std::string();
}

TBrowseStep TBrowsing::Search(const std::string& text, bool by_author) {
  if (text.empty()) return {};
  TCartoonJob job = Listing;
  job.ListSource = lsSearch;
  job.PageIndex = 1;
  job.SearchKey = text;
  job.SearchType = by_author ? "author" : "name";
  TBrowseStep step = StartListing(job);
  step.to_list = true;
  // The rows are the search's: the location says so, as it does for the other listings.
  Location = ListingLocation(job);
  return step;
}

TBrowseStep TBrowsing::FetchBook(int index, const std::string& caption) {
  auto books = CurrentBooksList();
  auto book = books->Items(index);
  TBrowseStep step = Fields(jkChapters);
  step.request = TBrowseStep::rqAgain;
  step.job = ChaptersRequest(step.job, books, index);
  ForwardIndex = index;
  books->CurrentIndex = index;
  OpenBook = book;
  // Fetched afresh into a new list; whoever holds the old one keeps it.
  book->SetChapters(std::make_shared<TCTChaptersList>());
  books_location_ = Location;
  Location += (EndsWith(Location, kStep) ? "" : kStep) + caption;
  Moved(wtChapters);
  step.show = TBrowseStep::shChapters;  // none yet: the books' rows go
  step.animate = true;
  step.paging = 0;
  step.top = true;
  return step;
}

TBrowseStep TBrowsing::OpenRow(int row, const std::string& caption) {
  if (Level == jkListing) {
    auto books = CurrentBooksList();
    auto book = books->Items(row);
    if (!book) return {};
    if (book->Chapters()->Count() == 0) return FetchBook(row, caption);
    TBrowseStep step = Fields(jkChapters);
    ForwardIndex = row;
    books->CurrentIndex = row;
    OpenBook = book;
    books_location_ = Location;
    Location += (EndsWith(Location, kStep) ? "" : kStep) + caption;
    Moved(wtNothing);
    step.show = TBrowseStep::shChapters;
    step.paging = 0;
    step.top = true;
    return step;
  }
  if (Level == jkChapters) {
    // One list throughout: a fetch of the book's chapters may swap in another.
    auto chapters = OpenBook ? OpenBook->Chapters() : nullptr;
    if (!chapters || !chapters->Items(row)) return {};
    TBrowseStep step = Fields(jkOpenChapter);
    chapters->CurrentIndex = row;
    SetCurrentChaptersList(chapters);
    Reading = TReading{chapters->Items(row), chapters, OpenBook->BookName(), OpenBook->BookUrl(), 0, nullptr};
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
    step.select = ForwardIndex;  // the book just left
    OpenBook.reset();
    Moved(wtNothing);
    // The location the books had, their page number included.
    Location = books_location_;
  }
  step.paging = 1;
  return step;
}

TBrowseStep TBrowsing::Forward() {
  if (Level != jkListing || ForwardIndex == -1) return {};
  auto book = CurrentBooksList()->Items(ForwardIndex);
  if (!book) return {};
  return FetchBook(ForwardIndex, book->BookName());
}

TBrowseStep TBrowsing::Refresh(const std::shared_ptr<TCTBooksList>& favourites) {
  auto books = CurrentBooksList();
  TBrowseStep step;
  if (Level == jkListing) {
    // The book that failed to open is what the failure shown asks to try again.
    if (retry_book_) return Forward();
    // The favourites are never refilled by a listing, nor is a linked book's
    // list of one: shown again from memory.
    if (books == favourites || books == linked_) {
      Moved(wtNothing);
      step.show = TBrowseStep::shBooks;
      return step;
    }
    // The listing again into a new list; the one shown stays as it is (and
    // current) until the new one is shown in its place.
    auto forward = books->Items(ForwardIndex);
    forward_url_ = forward ? forward->BookUrl() : std::string();
    step.request = TBrowseStep::rqAgain;
    step.job = ListingRequest(Listing, std::make_shared<TCTBooksList>());
    step.animate = true;
    Moved(wtListingAgain);
  } else if (Level == jkChapters && OpenBook) {
    // The chapters shown stay until the new ones replace them.
    if (books->Items(ForwardIndex) == OpenBook) books->CurrentIndex = ForwardIndex;
    TCartoonJob fields = Listing;
    fields.JobKind = jkChapters;
    step.request = TBrowseStep::rqAgain;
    step.job = ChaptersRequest(fields, OpenBook);
    step.animate = true;
    Moved(wtChaptersAgain);
  }
  return step;
}

TBrowseStep TBrowsing::OpenFavourite(const std::shared_ptr<TCTBooksList>& favourites, int index) {
  auto book = favourites->Items(index);
  if (!book) return {};
  SetCurrentBooksList(favourites);
  linked_.reset();
  Location = kFavouritesLocation;
  return FetchBook(index, book->BookName());
}

TBrowseStep TBrowsing::OpenLinkedBook(const std::string& name, const std::string& url) {
  if (url.empty()) return {};
  auto books = std::make_shared<TCTBooksList>();
  books->Add(name.empty() ? url : name, url);
  SetCurrentBooksList(books);
  linked_ = books;
  Location = kLinkedLocation;
  TBrowseStep step = FetchBook(0, books->Items(0)->BookName());
  step.to_list = true;
  return step;
}

TBrowseStep TBrowsing::OpenFromHistory(const std::shared_ptr<TCTChaptersList>& chapters, int entry) {
  LevelBeforeHistory = Level;
  TBrowseStep step = Fields(jkOpenChapter);
  SetCurrentChaptersList(chapters);
  chapters->CurrentIndex = entry;
  Reading = TReading{};
  if (auto e = chapters->Items(entry)) {
    Reading.Chapter = e;
    Reading.Entry = e;
    Reading.BookName = e->BookName;
    Reading.BookUrl = e->BookUrl;
    Reading.StartPage = ResumePage(*e);
  }
  step.show = TBrowseStep::shViewer;
  return step;
}

TBrowseStep TBrowsing::Arrived() {
  TBrowseStep step;
  // A listing or book shown again keeps its place in the list; anything new starts at its top.
  step.top = waiting_ != wtListingAgain && waiting_ != wtChaptersAgain;
  if (waiting_ == wtListing || waiting_ == wtListingAgain) paged_ = Listing;
  // The refreshed listing may hold its books in another order: "前进" follows
  // the book it named, wherever it is now, or is gone with it.
  if (waiting_ == wtListingAgain && ForwardIndex >= 0) ForwardIndex = IndexOfUrl(*CurrentBooksList(), forward_url_);
  forward_url_.clear();
  waiting_ = wtNothing;
  retry_book_ = false;
  Failure.clear();
  return step;
}

TBrowseStep TBrowsing::Failed(const std::string& message) {
  TBrowseStep step;
  Failure = FailureText(message);
  switch (waiting_) {
    case wtListing:
      // The rows went when it was asked for and stay empty under its location;
      // the page box keeps only pages of this very listing.
      if (!paged_ || !SameListing(*paged_, Listing)) {
        step.clear_pages = true;
        paged_.reset();
      }
      break;
    case wtChapters:
      // Back to the books it was opened from, which open as they did; "刷新"
      // tries this book again.
      SetBaseLevel(jkListing);
      Location = books_location_;
      OpenBook.reset();
      // A favourite deleted while it loaded leaves nothing to try again.
      retry_book_ = ForwardIndex >= 0;
      if (!retry_book_) Failure.clear();
      step.show = TBrowseStep::shBooks;
      step.paging = 1;
      step.select = ForwardIndex;
      break;
    case wtListingAgain:
    case wtChaptersAgain:  // what is shown is still what it was
    case wtNothing:
      break;
  }
  waiting_ = wtNothing;
  return step;
}

TBrowseStep TBrowsing::FavouriteDeleted(const std::shared_ptr<TCTBooksList>& favourites, int index) {
  if (CurrentBooksList() != favourites) return {};
  if (ForwardIndex == index) {
    ForwardIndex = -1;
    if (retry_book_) {  // nothing left to try again
      retry_book_ = false;
      Failure.clear();
    }
  } else if (ForwardIndex > index) {
    --ForwardIndex;
  }
  if (const int current = favourites->CurrentIndex; current > index) favourites->CurrentIndex = current - 1;
  // Chapters shown stay: they are the opened book's, which their rows still open.
  if (Level != jkListing) return {};
  TBrowseStep step;
  step.show = TBrowseStep::shBooks;
  return step;
}

std::string FailureReason(const std::string& message) {
  static const std::string kKey = "异常[";
  const size_t at = message.rfind(kKey);
  if (at == std::string::npos) return TrimText(message);
  // Up to the bracket that closes it ("异常[HTTP错误[414]]"), one GBK character at a time.
  const size_t from = at + kKey.size();
  int depth = 0;
  size_t i = from;
  while (i < message.size()) {
    const unsigned char c = static_cast<unsigned char>(message[i]);
    if (c >= 0x81 && i + 1 < message.size()) {
      i += 2;
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']' && depth-- == 0) break;
    ++i;
  }
  return TrimText(message.substr(from, i - from));
}

std::string FailureText(const std::string& message) {
  const std::string reason = FailureReason(message);
  return (reason.empty() ? std::string("加载失败") : "加载失败：" + reason) + "，请点击“刷新”重试";
}
