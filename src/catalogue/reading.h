#pragma once
// What the viewer reads: a chapter, the book it belongs to, and where it opens.
// The reading order of a book's chapters, so that the viewer can go on to the
// next chapter (or back to the one before), and the log the viewer tells what
// was read (the history, through the main window).
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "reading/order.h"

// A start page beyond any chapter's end: the chapter opens at its last page.
inline constexpr int kLastPage = INT_MAX;

struct TReading {
  std::shared_ptr<TCTChaptersItem> Chapter;       // the chapter read
  std::shared_ptr<TCTChaptersList> BookChapters;  // its book's chapters; none until they are known
  std::string BookName, BookUrl;                  // empty when unknown (an entry of an older history)
  int StartPage = 0;                              // the page it opens at, from 0 (kLastPage: its last)
  std::shared_ptr<TCTChaptersItem> Entry;         // its history entry; none until recorded
};

// The page (from 0) a history entry goes on at: its "LastPage" counts from 1,
// and an entry without one (or finished) starts at the first page.
inline int ResumePage(const TCTChaptersItem& entry) { return entry.LastPage > 1 ? entry.LastPage - 1 : 0; }

// Told by the viewer, on the user-interface thread.
class IReadingLog {
 public:
  virtual ~IReadingLog() = default;
  // The reader opened `reading` (from the list, or by going on from another
  // chapter): it is recorded as a chapter opened from the list is, its entry
  // kept in `reading.Entry`. Answers the page its entry says to go on at.
  virtual int ChapterOpened(TReading& reading) = 0;
  // The reader is at `page` (from 0) of the `count` pages of `reading`.
  virtual void PageRead(const TReading& reading, int page, int count) = 0;
  // The viewer closes: what changed is kept.
  virtual void ReadingEnded() = 0;
};

// The chapter `step` places from `chapter` in the reading order of `chapters`
// (the chapter is found by its record or else by its address); none past either
// end or when the list does not hold it.
std::shared_ptr<TCTChaptersItem> ChapterBeside(TCTChaptersList& chapters, const TCTChaptersItem& chapter, int step);
