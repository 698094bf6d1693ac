/*
 * Finds a chapter's neighbour in reading order. It gathers the list's records, finds the given one
 * by identity or else by address, asks ReadingOrder for the order of their names, and steps along
 * that order.
 */
#include "catalogue/reading.h"

#include <algorithm>
#include <cstddef>

std::shared_ptr<TCTChaptersItem> ChapterBeside(TCTChaptersList& chapters, const TCTChaptersItem& chapter, int step) {
  std::vector<std::shared_ptr<TCTChaptersItem>> items;
  for (int i = 0, count = chapters.Count(); i < count; ++i)
    if (auto item = chapters.Items(i)) items.push_back(std::move(item));
  std::vector<std::string> names;
  names.reserve(items.size());
  int at = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    names.push_back(items[i]->ChaptersName());
    if (items[i].get() == &chapter) at = static_cast<int>(i);
  }
  // When the record itself is not in the list (a list fetched again holds new records), the first
  // record with the same address stands for it; an empty address is never matched.
  if (at < 0 && !chapter.ChaptersUrl().empty())
    for (size_t i = 0; i < items.size() && at < 0; ++i)
      if (items[i]->ChaptersUrl() == chapter.ChaptersUrl()) at = static_cast<int>(i);
  if (at < 0) return nullptr;
  const std::vector<int> order = ReadingOrder(names);
  // pos is order.size() when `at` is missing from the order, and the range check then answers
  // none. Example: order {2,0,1}, at 0, step 1 gives pos 1, target 2 and item 1.
  const auto pos = std::find(order.begin(), order.end(), at) - order.begin();
  const auto target = pos + step;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(order.size())) return nullptr;
  return items[static_cast<size_t>(order[static_cast<size_t>(target)])];
}
