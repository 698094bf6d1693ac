#pragma once
// What the check for new chapters keeps of a favourite: the chapters it has
// seen (by address), those of them that are still new to the reader, and the
// name of the newest new one. Kept in "MyFavorites.xml" as three attributes
// written only once a favourite has been checked.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A chapter as the book's page lists it (GBK).
struct TChapterRef {
  std::string Name, Url;
};

// The most chapters a book may list to be checked: the addresses are kept as
// 8 hex digits each, and the file must stay far below the stores' size limit
// with hundreds of favourites.
inline constexpr size_t kMaxCheckedChapters = 10000;

class TChapterMarks {
 public:
  // The marks of the attributes "ChaptersKnown", "ChaptersNew" and
  // "NewestChapter"; none when `known` is empty (never checked) or a value is
  // not of the form written (the favourite is then checked afresh).
  static std::optional<TChapterMarks> FromAttributes(const std::string& known, const std::string& fresh,
                                                     const std::string& newest);
  std::string KnownText() const;
  std::string NewText() const;
  const std::string& Newest() const { return newest_; }

  // The chapters as a check found them. The first check (no marks yet) records
  // them and finds nothing new; later, chapters not seen before join the new
  // ones. A new chapter the site no longer lists is dropped. `chapters` must
  // not be empty.
  static TChapterMarks First(const std::vector<TChapterRef>& chapters);
  void Update(const std::vector<TChapterRef>& chapters);
  // Every chapter of the list counts as seen and none is new (the book was opened).
  void Seen(const std::vector<TChapterRef>& chapters = {});

  int NewCount() const { return static_cast<int>(new_.size()); }
  bool IsNew(const std::string& url) const;

  // The key an address is kept by: its path and query (the site's host may
  // move), hashed to 32 bits.
  static uint32_t Key(const std::string& url);

 private:
  std::vector<uint32_t> known_;  // sorted
  std::vector<uint32_t> new_;    // sorted, a part of known_
  std::string newest_;
};
