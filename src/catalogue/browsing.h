#pragma once
// The main window's browsing state without the window: what the list shows, the
// last listing, the one-step forward history, the location text and the failure
// the window shows. Each operation changes the state and the shared lists, and
// answers what the window does next: the worker request to make (built here, on
// the window's thread, with the lists it works on) and what to show from memory.
//
// What the list view shows always belongs to the location: a listing or a book
// being fetched shows no rows until its own arrive, a failed listing leaves them
// empty, and a book that fails to open returns to the books it was opened from.
#include <memory>
#include <optional>
#include <string>

#include "catalogue/reading.h"
#include "catalogue/request.h"

struct TBrowseStep {
  enum TRequest {
    rqNone,    // no worker request
    rqNew,     // signal `job`
    rqAgain,   // signal `job`: the same listing or chapters job again
    rqFields,  // write `job`'s fields only (the viewer signals)
  };
  enum TShow {
    shNothing,
    shBooks,     // fill the list view with the current books from memory
    shChapters,  // fill it with the opened book's chapters from memory
    shViewer,    // open the viewer on the current chapter
  };
  TRequest request = rqNone;
  TCartoonRequest job;
  TShow show = shNothing;
  bool animate = false;      // the window waits for `job`'s answer, with the loading animation
  int paging = -1;           // 1 show the page bar, 0 hide it, -1 leave it as it is
  bool to_list = false;      // switch to the list's tab
  bool clear_pages = false;  // empty the page box: its pages belong to no listing shown
  bool top = false;          // scroll the list view to its first row
  int select = -1;           // the row to make current after showing from memory; -1 none
};

class TBrowsing {
 public:
  // The level the list view shows: books (jkListing), the chapters of the opened
  // book (jkChapters), or jkOpenChapter while the viewer is open.
  TJobKind Level = jkListing;
  TCartoonJob Listing;      // the fields of the last listing
  int ForwardIndex = -1;    // the book that "前进" opens again, in the current books; -1 none
  int LevelBeforeHistory = -1;  // the level before a chapter was read from the history
  std::string Location;     // "当前位置：..." (GBK)
  // The book whose chapters are shown or on their way. Rows open its chapters,
  // whatever happens meanwhile to the list it came from.
  std::shared_ptr<TCTBookItem> OpenBook;
  // What the last failed request was, for the window to show ("加载失败：..."),
  // until a request succeeds or the list shows something else from memory.
  std::string Failure;
  // What the viewer opens on: set with every step that opens it.
  TReading Reading;

  explicit TBrowsing(std::string location = "当前位置：") : Location(std::move(location)) {}

  // The listings. A new empty books list replaces the current one, and the
  // rows go until the listing's own arrive.
  TBrowseStep Latest();
  TBrowseStep Letter(const std::string& letter);
  // Page `page` (from 1) of the last letter.
  TBrowseStep LetterPage(int page);
  // Page `page` (from 1) of the listing shown: a letter, a search or the latest.
  TBrowseStep ListingPage(int page);
  // Nothing for an empty text.
  TBrowseStep Search(const std::string& text, bool by_author);
  // Whether the page box holds the pages of the books shown, so that the page
  // bar asks for another page of their listing.
  bool PagingApplies() const;
  // The letter whose listing the books shown come from; empty for any other books.
  std::string ListedLetter() const;
  // A link of the welcome page to the book at `url` (GBK), called `name`: its
  // chapters open in a list of that one book.
  TBrowseStep OpenLinkedBook(const std::string& name, const std::string& url);

  // A double click on row `row` of the list view, whose caption is `caption`: a
  // book opens its chapters (the caption joins the location), a chapter opens the
  // viewer (and goes into the history through the window).
  TBrowseStep OpenRow(int row, const std::string& caption);
  TBrowseStep Back();
  TBrowseStep Forward();
  // The listing or the chapters shown, again; after a book failed to open, that book.
  TBrowseStep Refresh(const std::shared_ptr<TCTBooksList>& favourites);
  TBrowseStep OpenFavourite(const std::shared_ptr<TCTBooksList>& favourites, int index);
  // A chapter of the history list: `chapters` is the history's list. It opens
  // at the page its entry goes on at, in the book its entry names.
  TBrowseStep OpenFromHistory(const std::shared_ptr<TCTChaptersList>& chapters, int entry);
  // The viewer has closed.
  TBrowseStep ViewerClosed();

  // The answer to the request the window waits for: its rows are shown.
  TBrowseStep Arrived();
  // It failed with the worker's `message`.
  TBrowseStep Failed(const std::string& message);
  // Favourite `index` of `favourites` has just been deleted: the favourites shown
  // as books are shown again, and the indexes into them move with their books.
  TBrowseStep FavouriteDeleted(const std::shared_ptr<TCTBooksList>& favourites, int index);

 private:
  // What the request the window waits for brings.
  enum TWaiting {
    wtNothing,
    wtListing,        // a new listing; no rows until it comes
    wtListingAgain,   // the listing shown, again: its rows stay until it comes
    wtChapters,       // a book's chapters; no rows until they come
    wtChaptersAgain,  // the chapters shown, again: they stay until they come
  };

  TBrowseStep StartListing(TCartoonJob job);
  TBrowseStep Fields(TJobKind level);
  // The book at `index` of the current books, fetched afresh: no rows until its
  // chapters come, the location gains `caption`.
  TBrowseStep FetchBook(int index, const std::string& caption);
  // What is shown from memory now, or a request made: the last failure no
  // longer describes the screen, and "刷新" no longer means that book.
  void Moved(TWaiting waiting);
  // The level the list returns to: under an open viewer, the one it returns to.
  void SetBaseLevel(TJobKind level);

  TWaiting waiting_ = wtNothing;
  std::string books_location_;  // the location of the books a book was opened from
  bool retry_book_ = false;     // "刷新" opens the book at ForwardIndex again: it failed
  std::string forward_url_;     // the forward book's address while its listing is fetched again
  std::optional<TCartoonJob> paged_;  // the listing whose pages the page box holds
  std::shared_ptr<TCTBooksList> linked_;  // the one book a welcome-page link opened
};

// The reason in a worker's failure message ("请求[...], 异常[连接服务器失败]" gives
// "连接服务器失败"), and the line the window shows for it (GBK).
std::string FailureReason(const std::string& message);
std::string FailureText(const std::string& message);
