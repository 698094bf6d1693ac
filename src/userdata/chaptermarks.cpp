/*
 * Keeps, for each favourite, a sorted set of 32-bit chapter keys already seen and a sorted subset
 * of them still new, and turns both to and from text of 8 lowercase hex digits per key.
 * FromAttributes rebuilds marks from stored text. First and Update fold a check's chapter list
 * into the sets, Seen clears the new ones, and IsNew looks an address up through the same Key
 * hash. Every path sorts and deduplicates its keys, so lookups can use binary search and merges
 * can use set_union.
 */
#include "userdata/chaptermarks.h"

#include <algorithm>

#include "catalogue/reading.h"

namespace {

// Each 32-bit key takes 8 hex digits, one for every 4 bits.
constexpr size_t kKeyDigits = 8;

bool ParseKeys(const std::string& text, std::vector<uint32_t>& keys) {
  // Rejects text whose length is not a whole number of keys or that holds more than
  // kMaxCheckedChapters keys; 20 characters fail because 20 % 8 = 4. An empty string passes and
  // yields no keys.
  if (text.size() % kKeyDigits != 0 || text.size() / kKeyDigits > kMaxCheckedChapters) return false;
  keys.clear();
  for (size_t at = 0; at < text.size(); at += kKeyDigits) {
    uint32_t v = 0;
    for (size_t i = at; i < at + kKeyDigits; ++i) {
      const char c = text[i];
      int d;
      // Only lowercase hex digits are accepted, the form KeysText writes; any other character
      // rejects the whole text.
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else return false;
      // Shifts in one digit at a time, most significant first, so "0000001f" gives 0x1f = 31.
      v = v << 4 | static_cast<uint32_t>(d);
    }
    keys.push_back(v);
  }
  // Sorting and dropping duplicates restores the sorted-set form that Holds and set_union depend
  // on, whatever order the stored text had.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return true;
}

std::string KeysText(const std::vector<uint32_t>& keys) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(keys.size() * kKeyDigits);
  for (uint32_t k : keys)
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(k >> shift) & 15];
  return out;
}

// Two chapters whose addresses share a path get the same key and count as one entry.
std::vector<uint32_t> KeysOf(const std::vector<TChapterRef>& chapters) {
  std::vector<uint32_t> keys;
  keys.reserve(chapters.size());
  for (const TChapterRef& c : chapters) keys.push_back(TChapterMarks::Key(c.Url));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// `sorted` must be in ascending order; every key vector here is kept that way.
bool Holds(const std::vector<uint32_t>& sorted, uint32_t key) {
  return std::binary_search(sorted.begin(), sorted.end(), key);
}

}  // namespace

uint32_t TChapterMarks::Key(const std::string& url) {
  size_t from = 0;
  if (const size_t scheme = url.find("://"); scheme != std::string::npos) {
    const size_t path = url.find('/', scheme + 3);
    from = path == std::string::npos ? url.size() : path;
  }
  // Each byte is xored in and then multiplied by the FNV prime, with 32-bit arithmetic that wraps.
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = from; i < url.size(); ++i) {
    h ^= static_cast<unsigned char>(url[i]);
    h *= 16777619u;
  }
  return h;
}

std::optional<TChapterMarks> TChapterMarks::FromAttributes(const std::string& known, const std::string& fresh,
                                                           const std::string& newest) {
  TChapterMarks m;
  // An empty known list means the book was never checked. A parse failure in either list drops all
  // three attributes, so the book reads as unchecked.
  if (known.empty() || !ParseKeys(known, m.known_) || !ParseKeys(fresh, m.new_)) return std::nullopt;
  // Only chapters seen can be new.
  std::erase_if(m.new_, [&](uint32_t k) { return !Holds(m.known_, k); });
  // The newest name is kept only when some new key survived the filter, so no name is shown beside
  // a count of zero.
  if (!m.new_.empty()) m.newest_ = newest;
  return m;
}

std::string TChapterMarks::KnownText() const { return KeysText(known_); }
std::string TChapterMarks::NewText() const { return KeysText(new_); }

TChapterMarks TChapterMarks::First(const std::vector<TChapterRef>& chapters) {
  TChapterMarks m;
  m.known_ = KeysOf(chapters);
  return m;
}

void TChapterMarks::Update(const std::vector<TChapterRef>& chapters) {
  // `keys` is this check's key set; `fresh` collects the keys that are new after it.
  std::vector<uint32_t> keys = KeysOf(chapters), fresh;
  for (uint32_t k : keys)
    if (Holds(new_, k) || !Holds(known_, k)) fresh.push_back(k);
  known_ = std::move(keys);
  new_ = std::move(fresh);
  // The newest new chapter: the last of them in the book's reading order.
  newest_.clear();
  std::vector<std::string> names;
  names.reserve(chapters.size());
  for (const TChapterRef& c : chapters) names.push_back(c.Name);
  // ReadingOrder gives indices into `names`, and the last new chapter visited wins. newest_
  // therefore ends as the new chapter that comes latest in that order, or stays empty when none is
  // new.
  for (int i : ReadingOrder(names))
    if (IsNew(chapters[static_cast<size_t>(i)].Url)) newest_ = chapters[static_cast<size_t>(i)].Name;
}

// Called with no chapters, only the new marks are cleared and known_ stays as it is.
void TChapterMarks::Seen(const std::vector<TChapterRef>& chapters) {
  if (!chapters.empty()) {
    std::vector<uint32_t> keys = KeysOf(chapters);
    std::vector<uint32_t> all;
    std::set_union(known_.begin(), known_.end(), keys.begin(), keys.end(), std::back_inserter(all));
    // The union keeps chapters the site no longer lists. If it would exceed kMaxCheckedChapters,
    // only the given list's own keys are kept.
    known_ = all.size() <= kMaxCheckedChapters ? std::move(all) : std::move(keys);
  }
  new_.clear();
  newest_.clear();
}

// The address goes through Key, so it matches a stored chapter even when the host differs.
bool TChapterMarks::IsNew(const std::string& url) const { return Holds(new_, Key(url)); }
