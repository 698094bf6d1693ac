#include "catalogue/shared.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::shared_ptr<TCTBooksList> g_books = std::make_shared<TCTBooksList>();
std::shared_ptr<TCTChaptersList> g_chapters = std::make_shared<TCTChaptersList>();
}  // namespace

std::shared_ptr<TCTBooksList> CurrentBooksList() {
  std::lock_guard lock(g_mutex);
  return g_books;
}

void SetCurrentBooksList(std::shared_ptr<TCTBooksList> list) {
  std::lock_guard lock(g_mutex);
  g_books = std::move(list);
}

std::shared_ptr<TCTChaptersList> CurrentChaptersList() {
  std::lock_guard lock(g_mutex);
  return g_chapters;
}

void SetCurrentChaptersList(std::shared_ptr<TCTChaptersList> list) {
  std::lock_guard lock(g_mutex);
  g_chapters = std::move(list);
}
