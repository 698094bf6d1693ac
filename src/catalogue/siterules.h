#pragma once
// The site page rules: the patterns that find the records in the site's pages
// and how each capture becomes a record. They read a page that is already
// fetched and prepared (GBK); fetching is the site client's.
#include <functional>
#include <string>

#include "catalogue/job.h"
#include "common/exception.h"
#include "html/htmlparse.h"

enum TRecordKind : int { rkBook = 0, rkChapter = 1, rkPage = 2 };

namespace siterules {

// The patterns of the site's pages (GBK).
extern const char* const kLatestItem;
extern const char* const kLetterItem;
extern const char* const kSearchItem;
extern const char* const kChapterItem;
extern const char* const kPageList;
extern const char* const kPageFolder;
extern const char* const kPageCount;
extern const char* const kAuthorCount;
extern const char* const kPicture;

// The most records one page may bring: far above any real listing, book or
// chapter, far below what would take the program's memory. Past one, the read
// fails with ECountLimit (its message names the limit) and the records read so
// far stay where they went.
inline constexpr int kMaxBooksPerListing = 20000;
inline constexpr int kMaxChaptersPerBook = 20000;
inline constexpr int kMaxPagesPerChapter = 5000;

// A page that brings more records than its limit: the whole read fails.
class ECountLimit : public Exception {
 public:
  using Exception::Exception;
};

// Where the records a rule finds go, in page order. Add may raise: the fragment
// then counts as one that could not be read, like a fragment whose link could not
// be read, and goes to Failed with the name and address as far as they were read.
struct TRecordOut {
  std::function<void(const std::string& name, const std::string& url)> Add;
  std::function<void(const std::string& name, const std::string& url)> Failed;
};

// The books of a listing page of `source`; false (and no books) only for an
// author search whose count says no books were found. `final_address` is where
// the page was fetched from, after redirects.
bool ReadBooks(THtmlParse& page, const std::string& final_address, const std::string& site_root, TListSource source,
               const std::string& search_type, const TRecordOut& out);
// The listing's page count from its paging block, 1 without one; raises
// EConvertError when the block holds no number. Read after the books.
int ReadPageCount(THtmlParse& page);
// The chapters of a book page fetched from `page_url`: relative chapter links
// are joined to the book's address up to "index.html".
void ReadChapters(THtmlParse& page, const std::string& page_url, const std::string& final_address,
                  const TRecordOut& out);
// The pages of a chapter page: "第n页" and each page's HTML address.
void ReadPages(THtmlParse& page, const std::string& final_address, const std::string& site_root, const TRecordOut& out);
// The picture address in a picture page found by `pattern`; empty when none.
std::string ReadPictureAddress(THtmlParse& page, const std::string& pattern = kPicture);

}  // namespace siterules
