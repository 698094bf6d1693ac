/*
 * Keeps each book's reading mode in a list ordered from least to most recently set. The
 * constructor fills the list once through Parse, and each Set that changes something rewrites the
 * whole file through Format. Format and Parse share one line layout, so a list that Format writes
 * reads back the same.
 */
#include "viewer/bookmodes.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "platform/fileio.h"

namespace {

// An address is kept only when it is non-empty and has no byte below 0x20. A tab or newline inside
// it would split its line, which is why Parse refuses the same addresses.
bool Storable(const std::string& url) {
  return !url.empty() && std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// "0" or "1", nothing else.
std::optional<bool> Flag(const std::string& field) {
  if (field == "0") return false;
  if (field == "1") return true;
  return std::nullopt;
}

}  // namespace

TBookModes::TBookModes(std::string path) : path_(std::move(path)) {
  std::string text;
  // A missing or unreadable file leaves books_ empty, and nothing is written until the first Set.
  if (platform::ReadWholeFile(path_, text)) books_ = Parse(text);
}

std::optional<TBookReadMode> TBookModes::Find(const std::string& book_url) const {
  for (const Entry& e : books_)
    if (e.Url == book_url) return e.Mode;
  return std::nullopt;
}

void TBookModes::Set(const std::string& book_url, const TBookReadMode& mode) {
  if (!Storable(book_url)) return;
  // Erasing and re-appending moves a changed book to the end, making it the most recently set. An
  // unchanged mode returns before any write.
  auto it = std::find_if(books_.begin(), books_.end(), [&](const Entry& e) { return e.Url == book_url; });
  if (it != books_.end()) {
    if (it->Mode == mode) return;
    books_.erase(it);
  }
  books_.push_back({book_url, mode});
  // Trims from the front, dropping the least recently set; for example, 2001 books lose the first
  // one.
  if (books_.size() > kMaxBooks) books_.erase(books_.begin(), books_.end() - kMaxBooks);
  // books_ is already updated when this write throws.
  platform::WriteFileAtomically(path_, Format(books_));
}

std::string TBookModes::Format(const std::vector<Entry>& books) {
  std::string text;
  for (const Entry& e : books) {
    text += std::to_string(static_cast<int>(e.Mode.Mode));
    text += e.Mode.RightToLeft ? "\t1" : "\t0";
    text += e.Mode.Shifted ? "\t1\t" : "\t0\t";
    text += e.Url;
    text += '\n';
  }
  return text;
}

std::vector<TBookModes::Entry> TBookModes::Parse(const std::string& text) {
  std::vector<Entry> books;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Three fields, then the address (which may hold no tab of its own either).
    std::vector<std::string> fields;
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t tab = line.find('\t', from);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    if (fields.size() != 3) continue;
    const std::string url = line.substr(from);
    const std::optional<bool> rtl = Flag(fields[1]), shifted = Flag(fields[2]);
    // The mode must be exactly one digit from '0' to '2' and each flag exactly "0" or "1". A line
    // such as "3\t0\t0\tx" is skipped.
    if (!Storable(url) || !rtl || !shifted || fields[0].size() != 1 || fields[0][0] < '0' || fields[0][0] > '2') continue;
    books.push_back({url, {ReadModeFromNumber(fields[0][0] - '0'), *rtl, *shifted}});
  }
  // A later line of the same book is the newer one: each book once, where it was last.
  std::unordered_set<std::string> seen;
  std::vector<Entry> kept;
  // Walking from the end keeps each book's last line until kMaxBooks are kept, and the reversal
  // restores oldest-first order: lines A, B, A give B, A.
  for (auto it = books.rbegin(); it != books.rend() && kept.size() < kMaxBooks; ++it)
    if (seen.insert(it->Url).second) kept.push_back(std::move(*it));
  return {std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend())};
}
