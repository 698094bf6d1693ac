/*
 * Builds worker requests on the caller's thread. Each builder copies the job fields into the
 * request's base, sets the kind, and resolves the book or chapter now, copying its address.
 * RequestFromShared picks the builder from the fields' kind and reads the current lists and their
 * indexes.
 */
#include "catalogue/request.h"

#include "catalogue/shared.h"

TCartoonRequest ListingRequest(TCartoonJob fields, std::shared_ptr<TCTBooksList> books) {
  TCartoonRequest r;
  // Assigns only the TCartoonJob part; the JobKind copied with it is overwritten just below by the
  // builder's own.
  static_cast<TCartoonJob&>(r) = std::move(fields);
  r.JobKind = jkListing;
  r.Books = std::move(books);
  return r;
}

TCartoonRequest ChaptersRequest(TCartoonJob fields, std::shared_ptr<TCTBooksList> books, int index) {
  TCartoonRequest r;
  static_cast<TCartoonJob&>(r) = std::move(fields);
  r.JobKind = jkChapters;
  // Without `books`, Book and Address stay empty.
  if (books) r.Book = books->Items(index);
  if (r.Book) r.Address = r.Book->BookUrl();
  r.Books = std::move(books);
  return r;
}

TCartoonRequest ChaptersRequest(TCartoonJob fields, std::shared_ptr<TCTBookItem> book) {
  TCartoonRequest r;
  static_cast<TCartoonJob&>(r) = std::move(fields);
  r.JobKind = jkChapters;
  if (book) r.Address = book->BookUrl();
  r.Book = std::move(book);
  return r;
}

namespace {

TCartoonRequest ChapterRequest(TCartoonJob fields, TJobKind kind, std::shared_ptr<TCTChaptersItem> chapter, int page) {
  TCartoonRequest r;
  static_cast<TCartoonJob&>(r) = std::move(fields);
  r.JobKind = kind;
  r.Page = page;
  if (chapter) {
    // Images is the chapter's own shared pages list, so the job fills the very list the chapter
    // holds and keeps it alive if the chapter goes.
    r.Images = chapter->Images;
    r.Address = chapter->ChaptersUrl();
  }
  r.Chapter = std::move(chapter);
  return r;
}

}  // namespace

TCartoonRequest OpenChapterRequest(TCartoonJob fields, std::shared_ptr<TCTChaptersItem> chapter, int start_page) {
  TCartoonRequest r = ChapterRequest(std::move(fields), jkOpenChapter, std::move(chapter), start_page);
  // An opening always prefetches at level plAll, whatever PrefetchLevel the fields carry.
  r.PrefetchLevel = plAll;
  return r;
}

TCartoonRequest PageChangeRequest(TCartoonJob fields, std::shared_ptr<TCTChaptersItem> chapter, int page,
                                  TPrefetchLevel level) {
  TCartoonRequest r = ChapterRequest(std::move(fields), jkPageChange, std::move(chapter), page);
  r.PrefetchLevel = level;
  return r;
}

TCartoonRequest RequestFromShared(const TCartoonJob& fields) {
  switch (fields.JobKind) {
    case jkListing:
      return ListingRequest(fields, CurrentBooksList());
    case jkChapters: {
      auto books = CurrentBooksList();
      // Index -1 when no books list is current.
      const int index = books ? books->CurrentIndex.load() : -1;
      return ChaptersRequest(fields, std::move(books), index);
    }
    case jkOpenChapter:
    case jkPageChange:
      break;
  }
  auto chapters = CurrentChaptersList();
  auto chapter = chapters ? chapters->Items(chapters->CurrentIndex) : nullptr;
  // An opening from the shared state starts at page 0. A page change turns to the pages'
  // CurrentIndex (0 without a chapter) and keeps the prefetch level of the fields.
  if (fields.JobKind == jkOpenChapter) return OpenChapterRequest(fields, std::move(chapter));
  const int page = chapter ? chapter->Images->CurrentIndex.load() : 0;
  return PageChangeRequest(fields, std::move(chapter), page, fields.PrefetchLevel);
}
