#pragma once
// The two kinds of part (see pagestore.h): a CBZ's part file and a folder's part
// folder.
#include <map>
#include <mutex>

#include "downloads/pagestore.h"

namespace downloads {

// The largest entry of a part taken back when it is reopened: a picture is at
// most the site client's limit, a page list far less.
inline constexpr uint32_t kMaxPartEntryBytes = 64u << 20;

class TPartArchive final : public TPageStore {
 public:
  explicit TPartArchive(std::string target);
  ~TPartArchive() override;
  std::vector<std::string> PageList() const override;
  std::string ChapterUrl() const override;
  void SetPageList(const std::string& chapter_url, const std::vector<std::string>& pages) override;
  bool Has(int index) const override;
  int Count() const override;
  uint64_t Bytes() const override;
  void Put(int index, const std::string& extension, const std::string& bytes) override;
  void Finish(const std::string& comic_info) override;
  void Discard() override;

 private:
  struct Entry {
    std::string extension;
    uint64_t data_offset = 0;
    uint32_t size = 0;
  };
  void Read();
  void Append(const std::string& name, const std::string& bytes);

  const std::string target_, part_;
  int fd_ = -1;
  mutable std::mutex mutex_;  // innermost
  uint64_t end_ = 0;          // where the next entry goes
  std::string chapter_url_;
  std::vector<std::string> list_;
  std::map<int, Entry> pages_;
  uint64_t bytes_ = 0;
};

class TPartFolder final : public TPageStore {
 public:
  explicit TPartFolder(std::string target);
  ~TPartFolder() override;
  std::vector<std::string> PageList() const override;
  std::string ChapterUrl() const override;
  void SetPageList(const std::string& chapter_url, const std::vector<std::string>& pages) override;
  bool Has(int index) const override;
  int Count() const override;
  uint64_t Bytes() const override;
  void Put(int index, const std::string& extension, const std::string& bytes) override;
  void Finish(const std::string& comic_info) override;
  void Discard() override;

 private:
  const std::string target_, part_;
  int fd_ = -1;  // the part folder, locked
  mutable std::mutex mutex_;
  std::string chapter_url_;
  std::vector<std::string> list_;
  std::map<int, std::string> pages_;  // index -> file name
  uint64_t bytes_ = 0;
};

// The page list as kept in a part, and back (false for text that is none).
// The chapter's address on the line after the head, then a page address a line.
std::string PageListText(const std::string& chapter_url, const std::vector<std::string>& pages);
bool ParsePageList(const std::string& text, std::string& chapter_url, std::vector<std::string>& pages);
// "0012.png" -> 11 and "png"; false for any other name.
bool ParsePageEntryName(const std::string& name, int& index, std::string& extension);

}  // namespace downloads

namespace downloads {
// The chapter address a part at `part_path` was made for, read without taking
// it; empty when there is no part there or it is none of ours.
std::string PartChapterUrl(const std::string& part_path, TDownloadFormat format);
}  // namespace downloads
