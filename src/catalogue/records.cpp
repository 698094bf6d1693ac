/*
 * Builds and lists the catalogue records. Each list's Add makes a record owned by that list and
 * appends it. Each Fill method replays the records into a view within one update (UpdateScope) and
 * remembers that view in the list's View.
 */
#include "catalogue/records.h"

#include <utility>

#include "common/helpers.h"
#include "common/log.h"

// Empty text never clears a field, so a parse that missed a value keeps the value had before.
void SetIfGiven(std::string& field, const std::string& value) {
  if (!value.empty() && value != field) field = value;
}

std::string PageLabel(int n) { return "第" + std::to_string(n) + "页"; }

int TCTImagesList::Add(const std::string& name, const std::string& url) {
  auto item = std::make_shared<TCTImagesItem>(this);
  item->SetImageName(name);
  item->SetImageUrl(url);
  WriteLog(name + ":" + url);
  return Append(std::move(item));
}

void TCTImagesList::FillPageNames(IEntries& entries) {
  UpdateScope scope(entries);
  entries.Clear();
  // The list itself is the lock. It is held while items_ is walked, so records appended by another
  // thread cannot change the loop midway; the view was already cleared before it was taken.
  std::lock_guard guard(*this);
  View = &entries;
  for (const auto& item : items_) entries.Add(item->ImageName());
}

int TCTChaptersList::Add(const std::string& name, const std::string& url) {
  auto item = std::make_shared<TCTChaptersItem>(this);
  item->SetChaptersName(name);
  item->SetChaptersUrl(url);
  return Append(std::move(item));
}

int TCTChaptersList::IndexOfName(const std::string& name) {
  return FindName(name, [](const TCTChaptersItem& c) -> const std::string& { return c.ChaptersName(); });
}

void TCTChaptersList::FillListView(IListRows& rows) {
  UpdateScope scope(rows);
  rows.Clear();
  std::lock_guard guard(*this);
  View = &rows;
  // Each chapter row has image index 1 and the chapter's address as its only sub-item.
  for (const auto& item : items_) rows.AddRow(item->ChaptersName(), 1, {item->ChaptersUrl()});
}

std::shared_ptr<TCTChaptersList> TCTBookItem::Chapters() const {
  std::lock_guard lock(chapters_mutex_);
  // The list is made under the lock, so two threads asking at once get the same list.
  if (!chapters_) chapters_ = std::make_shared<TCTChaptersList>();
  return chapters_;
}

void TCTBookItem::SetChapters(std::shared_ptr<TCTChaptersList> chapters) {
  std::shared_ptr<TCTChaptersList> old;  // freed after the lock is released
  std::lock_guard lock(chapters_mutex_);
  old = std::exchange(chapters_, std::move(chapters));
}

int TCTBooksList::Add(const std::string& name, const std::string& url) {
  auto item = std::make_shared<TCTBookItem>(this);
  item->SetBookName(name);
  item->SetBookUrl(url);
  return Append(std::move(item));
}

int TCTBooksList::IndexOfName(const std::string& name) {
  return FindName(name, [](const TCTBookItem& b) -> const std::string& { return b.BookName(); });
}

void TCTBooksList::FillListView(IListRows& rows) {
  UpdateScope scope(rows);
  rows.Clear();
  std::lock_guard guard(*this);
  View = &rows;
  // Book rows carry two sub-items: the address, then BookAuthor (empty unless it was set).
  for (const auto& item : items_) rows.AddRow(item->BookName(), 1, {item->BookUrl(), item->BookAuthor});
}

void TCTBooksList::FillPageNumbers(IEntries& entries, int page_count) {
  UpdateScope scope(entries);
  entries.Clear();
  // A negative count leaves the box empty, while 0 still gets one entry. Example: 3 gives 第1页,
  // 第2页, 第3页.
  if (page_count < 0) return;
  const int n = page_count == 0 ? 1 : page_count;
  for (int i = 1; i <= n; ++i) entries.Add(PageLabel(i));
}
