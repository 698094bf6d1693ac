#include "catalogue/shared.h"

#include <mutex>
#include <utility>

namespace {
std::mutex g_mutex;  // innermost: nothing is locked under it
std::shared_ptr<TCTBooksList> g_books = std::make_shared<TCTBooksList>();
std::shared_ptr<TCTChaptersList> g_chapters = std::make_shared<TCTChaptersList>();
}  // namespace

std::shared_ptr<TCTBooksList> CurrentBooksList() {
  std::lock_guard lock(g_mutex);
  return g_books;
}

// The list replaced is released after the lock: freeing it takes its own lock.
void SetCurrentBooksList(std::shared_ptr<TCTBooksList> list) {
  std::shared_ptr<TCTBooksList> old;
  std::lock_guard lock(g_mutex);
  old = std::exchange(g_books, std::move(list));
}

std::shared_ptr<TCTChaptersList> CurrentChaptersList() {
  std::lock_guard lock(g_mutex);
  return g_chapters;
}

void SetCurrentChaptersList(std::shared_ptr<TCTChaptersList> list) {
  std::shared_ptr<TCTChaptersList> old;
  std::lock_guard lock(g_mutex);
  old = std::exchange(g_chapters, std::move(list));
}
