#pragma once
// The catalogue tree: a listing of books, each book with its chapters, each
// chapter with its pages. Each list holds its records, and each record what lies
// beneath it; a record can outlive its list while someone still holds it (a job,
// a request, a window's handler), and is freed with its last holder.
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/lists.h"
#include "catalogue/views.h"

// Sets `field` only to a text that is not empty and differs from it.
void SetIfGiven(std::string& field, const std::string& value);

class TCTImagesList;
class TCTChaptersList;
class TCTBooksList;

class TCTImagesItem {
 public:
  explicit TCTImagesItem(TCTImagesList* owner) : Owner(owner) {}
  TCTImagesList* Owner;  // the list it was added to: compared, never followed
  const std::string& ImageName() const { return image_name_; }  // "第n页"
  const std::string& ImageUrl() const { return image_url_; }    // the page's HTML address
  void SetImageName(const std::string& v) { SetIfGiven(image_name_, v); }
  void SetImageUrl(const std::string& v) { SetIfGiven(image_url_, v); }

 private:
  std::string image_name_, image_url_;
};

class TCTImagesList : public TCTList<TCTImagesItem> {
 public:
  IEntries* View = nullptr;
  // Adds a page and logs "name:url".
  int Add(const std::string& name, const std::string& url);
  void FillPageNames(IEntries& entries);
};

class TCTChaptersItem {
 public:
  explicit TCTChaptersItem(TCTChaptersList* owner) : Owner(owner), Images(std::make_shared<TCTImagesList>()) {}
  TCTChaptersList* Owner;  // the list it was added to: compared, never followed
  const std::string& ChaptersName() const { return name_; }
  const std::string& ChaptersUrl() const { return url_; }
  void SetChaptersName(const std::string& v) { SetIfGiven(name_, v); }
  void SetChaptersUrl(const std::string& v) { SetIfGiven(url_, v); }
  // Shared so that a job filling the pages keeps them alive if the chapter goes.
  const std::shared_ptr<TCTImagesList> Images;
  // What the history keeps of its entries besides name and address (read and
  // written on the user-interface thread only): the book the chapter was read
  // in, empty for entries kept before books were recorded, and the page to go
  // on at, from 1 (1 also once the chapter was read to its end).
  std::string BookName, BookUrl;
  int LastPage = 1;

 private:
  std::string name_, url_;
};

class TCTChaptersList : public TCTList<TCTChaptersItem> {
 public:
  IListRows* View = nullptr;
  int Add(const std::string& name, const std::string& url);
  int IndexOfName(const std::string& name);
  void FillListView(IListRows& rows);
};

class TCTBookItem {
 public:
  explicit TCTBookItem(TCTBooksList* owner) : Owner(owner) {}
  TCTBooksList* Owner;  // the list it was added to: compared, never followed
  const std::string& BookName() const { return name_; }
  const std::string& BookUrl() const { return url_; }
  void SetBookName(const std::string& v) { SetIfGiven(name_, v); }
  void SetBookUrl(const std::string& v) { SetIfGiven(url_, v); }
  std::string BookAuthor;  // filled only from the favourites file
  // The book's chapters, empty until they are fetched. Made on first use (a
  // listing holds thousands of books that are never opened).
  std::shared_ptr<TCTChaptersList> Chapters() const;
  // Puts `chapters` in place of the book's list. Fetching a book's chapters
  // again fills a new list and swaps it in: whoever holds the old one (a view
  // being read, the chapter being read) keeps it whole.
  void SetChapters(std::shared_ptr<TCTChaptersList> chapters);

 private:
  std::string name_, url_;
  mutable std::mutex chapters_mutex_;  // innermost: nothing is locked under it
  mutable std::shared_ptr<TCTChaptersList> chapters_;
};

class TCTBooksList : public TCTList<TCTBookItem> {
 public:
  IListRows* View = nullptr;
  // The user's own list (the favourites): a listing never clears or fills it.
  std::atomic<bool> Stored{false};
  int Add(const std::string& name, const std::string& url);
  int IndexOfName(const std::string& name);
  void FillListView(IListRows& rows);
  // "第1页" ... "第N页"; N is 1 when page_count is 0, none when it is negative.
  static void FillPageNumbers(IEntries& entries, int page_count);
};

// "第n页", the label of page n.
std::string PageLabel(int n);
