#pragma once
// A worker request as a value: the job fields a window asks with, and everything
// the job will work on, fixed on the window's thread when it signals. The worker
// runs exactly this value: it never reads the current lists, their indexes or the
// job fields back, so whatever the windows do after signalling changes nothing
// in a request already made.
#include <memory>
#include <string>

#include "catalogue/job.h"
#include "catalogue/records.h"

struct TCartoonRequest : TCartoonJob {
  // Given by the worker when the request is signalled; 0 for a job run directly
  // (nothing replaces or withdraws it).
  unsigned long Number = 0;
  // A listing: the list the books go into. Chapters: the list that held the book
  // when it was opened, if any (the window shows the book's chapters wherever it
  // is listed now: it holds the book it opened).
  std::shared_ptr<TCTBooksList> Books;
  std::shared_ptr<TCTBookItem> Book;        // chapters: the book opened
  std::shared_ptr<TCTChaptersItem> Chapter; // open a chapter, page change: the chapter read
  std::shared_ptr<TCTImagesList> Images;    // the chapter's pages
  std::string Address;  // the book's or the chapter's address, copied when built
  // Open a chapter: the page shown first (0, the first page; a page beyond the
  // chapter's end shows the last). Page change: the page turned to.
  int Page = 0;
  // Open a chapter, page change: the chapter read after this one, when known.
  // Near the end the pages fetched ahead reach into its first pages.
  std::shared_ptr<TCTChaptersItem> NextChapter;
  // Open a chapter: the address of its book when the book's chapters are still
  // to be fetched (a chapter read from the history); the job hands them to the
  // viewer after the first page.
  std::string BookAddress;
  // Page change: the page is fetched again from the site, past the buffers and
  // the picture cache ("刷新"); what comes back replaces the cached copy.
  bool Refetch = false;
};

// The builders, each on the caller's thread. `fields` are the job fields as the
// window writes them; each builder sets JobKind (and PrefetchLevel) itself.
TCartoonRequest ListingRequest(TCartoonJob fields, std::shared_ptr<TCTBooksList> books);
// The book at `index` of `books`; without one the job fails ("没有打开的漫画").
TCartoonRequest ChaptersRequest(TCartoonJob fields, std::shared_ptr<TCTBooksList> books, int index);
// The chapters of `book` itself, wherever it is listed now.
TCartoonRequest ChaptersRequest(TCartoonJob fields, std::shared_ptr<TCTBookItem> book);
// Without a chapter the job fails ("没有打开的章节") and the viewer is told.
TCartoonRequest OpenChapterRequest(TCartoonJob fields, std::shared_ptr<TCTChaptersItem> chapter, int start_page = 0);
TCartoonRequest PageChangeRequest(TCartoonJob fields, std::shared_ptr<TCTChaptersItem> chapter, int page,
                                  TPrefetchLevel level);
// The request that the job fields and the shared references describe as they are
// now: the current books list (and its CurrentIndex), the current chapters list
// (and its CurrentIndex, and the pages' CurrentIndex for a page change).
TCartoonRequest RequestFromShared(const TCartoonJob& fields);
