#pragma once
// The common shape of the three catalogue lists: records in the order they were
// added, behind the list's re-entrant lock. The list holds its records as shared
// pointers and hands them out the same way: a record taken from a list stays
// alive while it is used, whatever another thread does to the list meanwhile
// (clear it, delete the record, or drop the list). The list's lock is taken alone
// or under the worker's mutex, never under another list's.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "common/exception.h"
#include "common/helpers.h"
#include "thread/basethread.h"

template <typename Item>
class TCTList : public TBaseThreadList {
 public:
  ~TCTList() override { Clear(); }

  // The record being read, opened or shown; 0 when the list is created.
  std::atomic<int> CurrentIndex{0};

  int Count() {
    std::lock_guard guard(*this);
    return static_cast<int>(items_.size());
  }
  // The record at `index`, or none when the index is out of range.
  std::shared_ptr<Item> Items(int index) {
    std::lock_guard guard(*this);
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)];
  }
  // Removes the record's slot (the record goes with its last holder); raises
  // EListError for a bad index.
  void Delete(int index) {
    std::shared_ptr<Item> gone;  // released after the lock (see Clear)
    std::lock_guard guard(*this);
    if (index < 0 || index >= static_cast<int>(items_.size()))
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    gone = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
  }
  // Empties the list; each record (and what lies beneath it) goes with its last
  // holder. The records are released after the lock: freeing a book frees its
  // chapters list, which takes its own lock.
  void Clear() {
    std::vector<std::shared_ptr<Item>> gone;
    std::lock_guard guard(*this);
    gone.swap(items_);
  }

 protected:
  int Append(std::shared_ptr<Item> item) {
    std::lock_guard guard(*this);
    items_.push_back(std::move(item));
    return static_cast<int>(items_.size()) - 1;
  }
  // Index of the first record whose name equals `name` trimmed; -1 when none.
  template <typename NameOf>
  int FindName(const std::string& name, NameOf name_of);
  std::vector<std::shared_ptr<Item>> items_;
};

template <typename Item>
template <typename NameOf>
int TCTList<Item>::FindName(const std::string& name, NameOf name_of) {
  const std::string wanted = TrimText(name);
  std::lock_guard guard(*this);
  for (size_t i = 0; i < items_.size(); ++i)
    if (name_of(*items_[i]) == wanted) return static_cast<int>(i);
  return -1;
}
