#pragma once
// The picture cache on disk ("cache/pictures/" in the program folder): the
// pictures keyed by their address, plus what a chapter needs to be read again
// without the site: each picture page's picture address, each chapter's page
// list and each book's chapter list. Size-capped, least recently used removed first.
//
// Every record is one file named by the SHA-256 of its key (addresses never
// become file names), written whole and renamed into place (not flushed: all of
// it can be fetched again), holding its key and its length; a read checks both,
// and a damaged record is removed and answered as a miss. The index file only
// keeps the order of use: losing it loses nothing but that order. Safe to use
// from several threads at once.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "reading/cacherecord.h"

class TPictureCache {
 public:
  // Limits on what a record file may hold; anything larger is damage.
  static constexpr uint64_t kMaxRecordBytes = 64ull << 20;
  // How many changes of the order of use may wait before the index is rewritten.
  static constexpr int kIndexWriteEvery = 32;

  // Opens (creating when needed) the cache in `folder`; `capacity_bytes` 0 stores
  // nothing. Records beyond the capacity are removed, oldest first.
  TPictureCache(std::string folder, uint64_t capacity_bytes);
  // Writes the index when the order of use changed.
  ~TPictureCache();
  TPictureCache(const TPictureCache&) = delete;
  TPictureCache& operator=(const TPictureCache&) = delete;

  // "<program folder>/cache/pictures/".
  static std::string DefaultFolder();
  static uint64_t MegaBytes(int mb) { return mb > 0 ? static_cast<uint64_t>(mb) << 20 : 0; }

  // Each Store answers whether the record is on disk; a failed write (full disk,
  // a folder that cannot be written) is no error: the cache simply misses.
  bool StorePicture(const std::string& picture_url, const std::string& bytes);
  std::optional<std::string> FindPicture(const std::string& picture_url);
  bool StorePictureUrl(const std::string& page_url, const std::string& picture_url);
  std::optional<std::string> FindPictureUrl(const std::string& page_url);
  bool StorePageList(const std::string& chapter_url, const std::vector<TCachedPage>& pages);
  std::optional<std::vector<TCachedPage>> FindPageList(const std::string& chapter_url);
  // A book's chapters (name and address of each), so that a chapter read from
  // the history can go on to the next one while the site is away.
  bool StoreChapterList(const std::string& book_url, const std::vector<TCachedPage>& chapters);
  std::optional<std::vector<TCachedPage>> FindChapterList(const std::string& book_url);
  // Remove a record (a picture that turned out to be none, and the address
  // that led to it).
  void ForgetPicture(const std::string& picture_url);
  void ForgetPictureUrl(const std::string& page_url);

  // Removes every record and the index; false when some file could not be removed.
  bool Clear();
  void SetCapacity(uint64_t bytes);
  uint64_t Capacity() const;
  // Bytes of all record files, and their number.
  uint64_t SizeBytes() const;
  size_t Count() const;
  // Writes the index now.
  void Flush();

  const std::string& Folder() const { return folder_; }
  // The file that holds (or would hold) the picture of `picture_url`.
  std::string PicturePath(const std::string& picture_url) const;

 private:
  struct Record {
    uint64_t size = 0;  // bytes of the file
    uint64_t used = 0;  // tick of the last use
  };

  bool Store(char kind, const std::string& address, const std::string& bytes);
  void Remove(char kind, const std::string& address);
  std::optional<std::string> Find(char kind, const std::string& address);
  // A list of names and addresses (a chapter's pages, a book's chapters).
  bool StoreList(char kind, const std::string& address, const std::vector<TCachedPage>& entries);
  std::optional<std::vector<TCachedPage>> FindList(char kind, const std::string& address);
  std::string PathOf(const std::string& name) const;
  static std::string NameOf(char kind, const std::string& address);
  void Scan();
  void ReadIndex();
  void Touch(const std::string& name, Record& record);
  void Forget(const std::string& name);
  // Removes the least recently used records, sparing `keep` and those being
  // written, until the total is within the capacity. Holds mutex_.
  void Evict(const std::string& keep);
  void WriteIndexLocked();

  const std::string folder_;
  mutable std::mutex mutex_;
  uint64_t capacity_;
  uint64_t total_ = 0;
  uint64_t tick_ = 0;
  int unsaved_ = 0;  // changes of the order of use since the index was written
  // Records whose file is being written (and renamed into place) outside the
  // lock: neither evicted nor removed as damaged meanwhile.
  std::unordered_map<std::string, int> writing_;
  uint64_t clears_ = 0;  // Clear calls: a write begun before one is not kept
  std::unordered_map<std::string, Record> records_;  // by file name
  std::map<uint64_t, std::string> by_use_;           // tick -> file name
};
