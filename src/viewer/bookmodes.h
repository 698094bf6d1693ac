#pragma once
// The reading mode kept for each book, by the book's address: one page, two
// pages or the strip, right to left, and the pairing shifted by one. A small
// file of its own in the program folder ("ReadModes.txt"), one book a line
// ("MODE<TAB>RIGHTTOLEFT<TAB>SHIFTED<TAB>ADDRESS", the most recent last),
// written whole and renamed into place at each change. A line that does not
// read is skipped: the file holds nothing the reader could not set again.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "viewer/readmode.h"

struct TBookReadMode {
  TReadMode Mode = TReadMode::Single;
  bool RightToLeft = false;
  bool Shifted = false;  // the pairing of two pages moved by one
  bool operator==(const TBookReadMode&) const = default;
};

inline constexpr char kBookModesFile[] = "ReadModes.txt";

class TBookModes {
 public:
  // The books kept at most: the least recently set go first.
  static constexpr size_t kMaxBooks = 2000;

  // Reads `path` (a missing or unreadable file: no book yet).
  explicit TBookModes(std::string path);

  std::optional<TBookReadMode> Find(const std::string& book_url) const;
  // Keeps the mode of a book and writes the file when it changed; raises
  // platform::FileError when it cannot be written (the mode still holds in
  // memory). An address that is empty or holds a control character is not kept.
  void Set(const std::string& book_url, const TBookReadMode& mode);

  size_t Count() const { return books_.size(); }
  // The file's text for `books`, and the books read from a file's text.
  struct Entry {
    std::string Url;
    TBookReadMode Mode;
  };
  static std::string Format(const std::vector<Entry>& books);
  static std::vector<Entry> Parse(const std::string& text);

 private:
  std::string path_;
  std::vector<Entry> books_;  // least recently set first
};
