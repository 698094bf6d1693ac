#pragma once
// The main window's browsing state without the window: what the list shows, the
// last listing, the one-step forward history and the location text. Each
// operation changes the state and the shared lists, and answers what the window
// does next: the worker request to make (built here, on the window's thread,
// with the lists it works on) and what to show from memory.
#include <memory>
#include <string>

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
  bool animate = false;   // show the loading animation until the results come
  int paging = -1;        // 1 show the page bar, 0 hide it, -1 leave it as it is
  bool to_list = false;   // switch to the list's tab
};

class TBrowsing {
 public:
  // The level the list view shows: books (jkListing), the chapters of the opened
  // book (jkChapters), or jkOpenChapter while the viewer is open.
  TJobKind Level = jkListing;
  TCartoonJob Listing;      // the fields of the last listing
  int ForwardIndex = -1;    // the book that "前进" opens again; -1 none
  int LevelBeforeHistory = -1;  // the level before a chapter was read from the history
  std::string Location;     // "当前位置：..." (GBK)

  explicit TBrowsing(std::string location = "当前位置：") : Location(std::move(location)) {}

  // The listings. A new empty books list replaces the current one.
  TBrowseStep Latest();
  TBrowseStep Letter(const std::string& letter);
  // Page `page` (from 1) of the last letter.
  TBrowseStep LetterPage(int page);
  // Nothing for an empty text.
  TBrowseStep Search(const std::string& text, bool by_author);
  // Whether the page bar's buttons ask for letter pages now.
  bool PagingApplies() const { return Level == jkListing && Listing.ListSource == lsLetter; }

  // A double click on row `row` of the list view, whose caption is `caption`: a
  // book opens its chapters (the caption joins the location), a chapter opens the
  // viewer (and goes into the history through the window).
  TBrowseStep OpenRow(int row, const std::string& caption);
  TBrowseStep Back();
  TBrowseStep Forward();
  TBrowseStep Refresh(const std::shared_ptr<TCTBooksList>& favourites);
  TBrowseStep OpenFavourite(const std::shared_ptr<TCTBooksList>& favourites, int index);
  // A chapter of the history list: `chapters` is the history's list.
  TBrowseStep OpenFromHistory(const std::shared_ptr<TCTChaptersList>& chapters, int entry);
  // The viewer has closed.
  TBrowseStep ViewerClosed();

 private:
  TBrowseStep StartListing(TCartoonJob job);
  TBrowseStep Fields(TJobKind level);
};
