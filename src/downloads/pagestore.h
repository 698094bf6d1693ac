#pragma once
// Where a chapter's pages wait until the chapter is whole: "<name>.cbz.part" for
// a CBZ, the folder "<name>.part" for loose pictures. Each page is kept as it
// arrives, so a run stopped any way (a kill, a restart, a pause) loses at most
// the pages in flight; a run started again finds what is there and fetches the
// rest. The final name appears only when every page is in, by one rename.
//
// The part of a CBZ is a zip without its central directory: one stored entry
// per page ("0001.jpg", in the order the pages came) after an entry ".pagelist"
// that keeps the chapter's page addresses. Reopened, it is read entry by entry
// and each page's CRC checked; the first entry that is cut or damaged ends it
// (the file is cut back there). Finishing writes the CBZ afresh with libarchive,
// the pages in page order, beside the final name, flushed, then renamed.
//
// Opening takes an exclusive lock on the part (flock): a second download of the
// same chapter, in this program or another, is refused while one runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace downloads {

enum class TDownloadFormat { Cbz, Folder };

class TPageStore {
 public:
  virtual ~TPageStore() = default;
  // The chapter's page addresses as kept with the part; empty for a new part.
  virtual std::vector<std::string> PageList() const = 0;
  // The chapter's address kept with them.
  virtual std::string ChapterUrl() const = 0;
  // Keeps the page list (a new part, before its first page).
  virtual void SetPageList(const std::string& chapter_url, const std::vector<std::string>& pages) = 0;
  // Whether page `index` (from 0) is kept, how many are, and their bytes.
  virtual bool Has(int index) const = 0;
  virtual int Count() const = 0;
  virtual uint64_t Bytes() const = 0;
  // Keeps page `index` with its extension. Any thread. Raises
  // platform::FileError (ENOSPC for a full disk), the part staying as it was.
  virtual void Put(int index, const std::string& extension, const std::string& bytes) = 0;
  // Every page of the list is kept: writes the final file (or folder) with
  // `comic_info` ("ComicInfo.xml") and removes the part.
  virtual void Finish(const std::string& comic_info) = 0;
  // Removes the part (a cancelled download).
  virtual void Discard() = 0;
};

// Opens (or makes) the part for the final path `target` (UTF-8, as on disk).
// Raises platform::FileError, and Exception "这一章正在另一处下载" when another
// download holds it.
std::unique_ptr<TPageStore> OpenPageStore(const std::string& target, TDownloadFormat format);

// The part's path for `target`.
std::string PartPath(const std::string& target, TDownloadFormat format);

// The name of page `index` (from 0) of `count`: "0001.jpg", wider past 9999 pages.
std::string PageEntryName(int index, int count, const std::string& extension);

}  // namespace downloads
