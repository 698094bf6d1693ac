/*
 * Keeps each cached record as its own file and tracks them in memory. records_ maps each file name
 * to its size and last-use tick, by_use_ orders the names by tick for eviction, and total_ sums
 * their sizes against capacity_. The constructor rebuilds this state by scanning the folder and
 * then applying the index's ticks. Store writes the file outside mutex_, marking the name in
 * writing_ so that neither Evict nor a failed Find removes it meanwhile, and compares clears_ so
 * that a write overtaken by a Clear is dropped.
 */
#include "reading/picturecache.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "platform/fileio.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace {

constexpr char kIndexName[] = "index";
constexpr char kIndexMagic[] = "QVXINDEX1";
constexpr char kRecordSuffix[] = ".rec";
// Bound passed to ReadFileBounded when the index is read.
constexpr uint64_t kMaxIndexBytes = 64ull << 20;

// Record kinds, the first byte of each key: the kinds never share a key.
constexpr char kPicture = 'P';
constexpr char kPictureUrl = 'U';
constexpr char kPageList = 'L';
constexpr char kChapterList = 'C';

// A record name is 2*kSha256Size lowercase hex digits followed by ".rec", as NameOf makes it. Scan
// counts no other file, and Clear removes only these and the index.
bool IsRecordName(const std::string& name) {
  const size_t hex = 2 * kSha256Size;
  if (name.size() != hex + sizeof kRecordSuffix - 1 || name.compare(hex, std::string::npos, kRecordSuffix) != 0)
    return false;
  return std::all_of(name.begin(), name.begin() + hex,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

TPictureCache::TPictureCache(std::string folder, uint64_t capacity_bytes)
    : folder_(folder.empty() || folder.back() == '/' ? std::move(folder) : folder + "/"), capacity_(capacity_bytes) {
  std::error_code ec;
  // Errors are ignored; an unusable folder shows up as an empty cache and as failing writes.
  fs::create_directories(folder_, ec);
  std::lock_guard lock(mutex_);
  // Scan must come first, because ReadIndex only applies ticks to names that Scan found. Evict
  // comes last, so a capacity below what is on disk removes the oldest records.
  Scan();
  ReadIndex();
  Evict({});
}

TPictureCache::~TPictureCache() {
  std::lock_guard lock(mutex_);
  if (unsaved_ > 0) WriteIndexLocked();
}

std::string TPictureCache::DefaultFolder() { return platform::InProgramFolder("cache/pictures/"); }

std::string TPictureCache::PathOf(const std::string& name) const { return folder_ + name; }

std::string TPictureCache::NameOf(char kind, const std::string& address) {
  // The kind byte is hashed together with the address, so a picture and a page list under the same
  // address get different files.
  return cacherecord::HexOf(cacherecord::Sha256(kind + address)) + kRecordSuffix;
}

std::string TPictureCache::PicturePath(const std::string& picture_url) const {
  return PathOf(NameOf(kPicture, picture_url));
}

void TPictureCache::Scan() {
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Any name carrying the temporary mark is removed, whatever else it looks like.
    if (name.find(platform::kTemporaryMark) != std::string::npos) {
      fs::remove(it->path(), ec);  // left by a write that never finished
      ec.clear();
      continue;
    }
    std::error_code size_ec;
    if (!IsRecordName(name) || !it->is_regular_file(size_ec)) continue;
    uint64_t size = it->file_size(size_ec);
    if (size_ec) continue;
    // Each record has tick 0 until ReadIndex runs; records the index does not list sort first and
    // so are evicted first.
    records_[name] = Record{size, 0};
    total_ += size;
  }
}

// The index lists "name tick" lines; whatever does not parse or names no record
// is skipped. Records it does not list count as the oldest.
void TPictureCache::ReadIndex() {
  std::string text;
  // rfind at position 0 tests that the text begins with the magic. The magic line itself has no
  // space, so the parse below skips it.
  if (platform::ReadFileBounded(PathOf(kIndexName), kMaxIndexBytes, text) == platform::ReadResult::Read &&
      text.rfind(kIndexMagic, 0) == 0) {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      auto it = records_.find(line.substr(0, space));
      if (it == records_.end()) continue;
      uint64_t used = 0;
      const char* first = line.data() + space + 1;
      const char* last = line.data() + line.size();
      auto [p, err] = std::from_chars(first, last, used);
      // The tick must fill the rest of the line: "name 12x" or "name " leaves the tick at 0.
      if (err == std::errc() && p == last && p != first) it->second.used = used;
    }
  }
  // Renumber the order of use 1..n (ties by name), so ticks stay unique.
  std::vector<std::pair<uint64_t, std::string>> order;
  for (const auto& [name, r] : records_) order.emplace_back(r.used, name);
  // Pairs sort by old tick and then by name. For example, {a:7, b:0, c:7} becomes b=1, a=2, c=3,
  // and tick_ ends equal to the record count.
  std::sort(order.begin(), order.end());
  for (const auto& [used, name] : order) {
    records_[name].used = ++tick_;
    by_use_[tick_] = name;
  }
}

void TPictureCache::Touch(const std::string& name, Record& record) {
  // The old tick is dropped first, so each name appears in by_use_ only once.
  by_use_.erase(record.used);
  record.used = ++tick_;
  by_use_[tick_] = name;
  // WriteIndexLocked resets unsaved_ only when it succeeds, so after a failed write every further
  // touch tries again.
  if (++unsaved_ >= kIndexWriteEvery) WriteIndexLocked();
}

void TPictureCache::Forget(const std::string& name) {
  auto it = records_.find(name);
  if (it == records_.end()) return;
  total_ -= it->second.size;
  by_use_.erase(it->second.used);
  records_.erase(it);
}

void TPictureCache::Evict(const std::string& keep) {
  // Walks from the oldest tick. The iterator is advanced before Forget erases its entry, which
  // keeps it valid. If only spared records remain, the loop ends with the total still over
  // capacity.
  for (auto it = by_use_.begin(); total_ > capacity_ && it != by_use_.end();) {
    const std::string name = it->second;
    ++it;
    if (name == keep || writing_.count(name)) continue;
    // The record is forgotten whatever unlink answers.
    unlink(PathOf(name).c_str());
    Forget(name);
    ++unsaved_;
  }
}

void TPictureCache::WriteIndexLocked() {
  if (by_use_.empty()) {
    unlink(PathOf(kIndexName).c_str());  // an empty cache leaves an empty folder
    unsaved_ = 0;
    return;
  }
  std::string text = std::string(kIndexMagic) + "\n";
  // Lines go out oldest first; ReadIndex does not rely on their order.
  for (const auto& [used, name] : by_use_) text += name + " " + std::to_string(used) + "\n";
  try {
    platform::WriteFileAtomically(PathOf(kIndexName), text, 0644, platform::Durability::Replaceable);
    unsaved_ = 0;
  } catch (const std::exception&) {
    // Only the order of use is lost; the records stand on their own.
  }
}

void TPictureCache::Flush() {
  std::lock_guard lock(mutex_);
  WriteIndexLocked();
}

bool TPictureCache::Store(char kind, const std::string& address, const std::string& bytes) {
  // The key is stored inside the record, so Find can tell a record of another key apart by
  // comparing it.
  const std::string key = kind + address;
  if (key.size() > kMaxCacheKeyBytes) return false;
  const std::string file = cacherecord::EncodeRecord(key, bytes);
  const std::string name = NameOf(kind, address);
  const std::string path = PathOf(name);
  uint64_t clears;
  {
    std::lock_guard lock(mutex_);
    // A record larger than the whole cache would only push everything else out.
    if (file.size() > capacity_ || file.size() > kMaxRecordBytes) return false;
    // This is a count rather than a flag: two threads may store the same name at once, and the
    // name stays spared until both have finished.
    ++writing_[name];
    // Remembers the Clear count; a Clear during the write makes it differ below.
    clears = clears_;
  }
  bool written = true;
  try {
    // Outside the lock: the slow part. Not flushed to the disk: every record can
    // be fetched again, and a crash leaves it whole, missing or cut short.
    platform::WriteFileAtomically(path, file, 0644, platform::Durability::Replaceable);
  } catch (const platform::FileError&) {
    written = false;
  }
  std::lock_guard lock(mutex_);
  if (--writing_[name] == 0) writing_.erase(name);
  if (!written) return false;
  if (clears != clears_) {
    unlink(path.c_str());  // the cache was emptied meanwhile
    return false;
  }
  // Forget first removes the size and tick of an earlier version of the same record, so total_
  // counts the file only once. For example, replacing a 100-byte record with a 120-byte one raises
  // total_ by 20.
  Forget(name);
  Record& r = records_[name];
  r.size = file.size();
  total_ += r.size;
  // Tick 0 is never a key of by_use_, because ticks start at 1, so the erase in Touch removes
  // nothing.
  r.used = 0;
  Touch(name, r);
  // Sparing this name means a new record is never evicted by its own arrival, although older ones
  // may go to make room for it.
  Evict(name);
  return true;
}

std::optional<std::string> TPictureCache::Find(char kind, const std::string& address) {
  const std::string key = kind + address;
  const std::string name = NameOf(kind, address);
  const std::string path = PathOf(name);
  {
    std::lock_guard lock(mutex_);
    // The lock is released for the read, and the record may be replaced or removed meanwhile; the
    // second lookup below deals with that.
    if (!records_.count(name)) return std::nullopt;
  }
  std::string file;
  std::optional<std::string> bytes;
  // The bound covers the largest payload and the longest key, plus 64 bytes.
  if (platform::ReadFileBounded(path, kMaxRecordBytes + kMaxCacheKeyBytes + 64, file) == platform::ReadResult::Read)
    bytes = cacherecord::DecodeRecord(file, key);
  std::lock_guard lock(mutex_);
  auto it = records_.find(name);
  if (!bytes) {
    // Missing, truncated, or not what it claims: never answered, fetched again.
    // A record being written replaces this one at once: leave its file alone.
    if (it != records_.end() && !writing_.count(name)) {
      unlink(path.c_str());
      Forget(name);
    }
    return std::nullopt;
  }
  // Only a record still listed is touched; the bytes are answered even if the record was forgotten
  // during the read.
  if (it != records_.end()) Touch(name, it->second);
  return bytes;
}

bool TPictureCache::StorePicture(const std::string& picture_url, const std::string& bytes) {
  return Store(kPicture, picture_url, bytes);
}

std::optional<std::string> TPictureCache::FindPicture(const std::string& picture_url) {
  return Find(kPicture, picture_url);
}

bool TPictureCache::StorePictureUrl(const std::string& page_url, const std::string& picture_url) {
  return Store(kPictureUrl, page_url, picture_url);
}

std::optional<std::string> TPictureCache::FindPictureUrl(const std::string& page_url) {
  return Find(kPictureUrl, page_url);
}

bool TPictureCache::StorePageList(const std::string& chapter_url, const std::vector<TCachedPage>& pages) {
  return StoreList(kPageList, chapter_url, pages);
}

std::optional<std::vector<TCachedPage>> TPictureCache::FindPageList(const std::string& chapter_url) {
  return FindList(kPageList, chapter_url);
}

bool TPictureCache::StoreChapterList(const std::string& book_url, const std::vector<TCachedPage>& chapters) {
  return StoreList(kChapterList, book_url, chapters);
}

std::optional<std::vector<TCachedPage>> TPictureCache::FindChapterList(const std::string& book_url) {
  return FindList(kChapterList, book_url);
}

bool TPictureCache::StoreList(char kind, const std::string& address, const std::vector<TCachedPage>& entries) {
  // The entry count is checked before encoding, so an oversized list is refused without ever being
  // built.
  if (entries.size() > kMaxCachedPages) return false;
  return Store(kind, address, cacherecord::EncodePages(entries));
}

std::optional<std::vector<TCachedPage>> TPictureCache::FindList(char kind, const std::string& address) {
  auto bytes = Find(kind, address);
  if (!bytes) return std::nullopt;
  return cacherecord::DecodePages(*bytes);
}

void TPictureCache::ForgetPicture(const std::string& picture_url) { Remove(kPicture, picture_url); }

void TPictureCache::ForgetPictureUrl(const std::string& page_url) { Remove(kPictureUrl, page_url); }

void TPictureCache::Remove(char kind, const std::string& address) {
  const std::string name = NameOf(kind, address);
  std::lock_guard lock(mutex_);
  // A record being written is left alone, so a Remove during its Store has no effect and the new
  // file stays.
  if (!records_.count(name) || writing_.count(name)) return;
  unlink(PathOf(name).c_str());
  Forget(name);
  ++unsaved_;
}

bool TPictureCache::Clear() {
  std::lock_guard lock(mutex_);
  // Every record in the folder, also those another cache object wrote.
  bool all = true;
  auto remove = [&](const std::string& path) {
    // A file that is already gone counts as removed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) all = false;
  };
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsRecordName(name)) remove(PathOf(name));
  }
  // A folder that does not exist counts as cleared.
  if (ec && ec != std::errc::no_such_file_or_directory) all = false;
  remove(PathOf(kIndexName));
  records_.clear();
  by_use_.clear();
  total_ = 0;
  unsaved_ = 0;
  // Writes still in flight see the changed count and delete their file instead of listing it.
  ++clears_;
  return all;
}

void TPictureCache::SetCapacity(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  capacity_ = bytes;
  // Lowering the capacity evicts at once. A capacity of 0 removes every record except those being
  // written.
  Evict({});
}

uint64_t TPictureCache::Capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

uint64_t TPictureCache::SizeBytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

size_t TPictureCache::Count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}
