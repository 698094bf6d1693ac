#pragma once
// Where downloads go and how they are found again: "Downloads/<书名>/<话名>.cbz"
// in the program folder (or under "DownloadFolder" of section "set" of
// "Config.ini"), and which chapter (by its address) each file holds.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <functional>

#include "downloads/chapterdownload.h"
#include "downloads/pagestore.h"

namespace downloads {

struct TDownloadPlaces {
  std::string Folder;  // ends with "/", as on disk (UTF-8)
  TDownloadFormat Format = TDownloadFormat::Cbz;
};

// "DownloadFolder" (a path; relative ones are taken in the program folder) and
// "DownloadFormat" ("cbz" or "folder") of "Config.ini".
TDownloadPlaces PlacesFromConfig();
// "DownloadConnections" (pictures at once, 3) and "DownloadRetryWait"
// (milliseconds before a picture is tried again, 2000, doubled each time) of
// "Config.ini".
TDownloadSettings SettingsFromConfig(const std::string& site_root);
// "Downloads/queue" in the program folder, wherever the downloads go.
std::string QueueFile();

// The file of a chapter: "<folder><书名>/<话名>.cbz" (or the folder "<话名>"),
// each name made safe. A name that another chapter holds (its file, its part, or
// `held` answering true for the relative path) gets a number; the chapter's own
// download is found again under its name. Answers the path relative to the
// folder, UTF-8.
std::string ChapterFile(const TDownloadPlaces& places, const std::string& book_name, const std::string& chapter_name,
                        const std::string& chapter_url, const std::function<bool(const std::string&)>& held = {});

// The chapter address whose download or part lies at `path`; empty when none.
std::string ChapterAt(const std::string& path, TDownloadFormat format);

// The finished downloads under a folder, by chapter address: each found by its
// "ComicInfo.xml" and remembered while its file stays the same, so looking
// again costs a folder walk and no archive read. Any thread.
class TDownloadIndex {
 public:
  explicit TDownloadIndex(std::string folder) : folder_(std::move(folder)) {}
  const std::string& Folder() const { return folder_; }
  // The file or folder of the chapter at `chapter_url`; empty when none.
  std::string Find(const std::string& chapter_url);
  // Every chapter address downloaded.
  std::set<std::string> Chapters();
  // The chapters (name, address) downloaded into the folder of the chapter at
  // `chapter_url` (its book's), in file name order; empty when it has none.
  std::vector<std::pair<std::string, std::string>> ChaptersBeside(const std::string& chapter_url);

 private:
  void Refresh();
  struct Known {
    long long stamp = 0;  // modification time and size, together
    std::string chapter_url;
    std::string title;  // the chapter's name (GBK)
  };
  const std::string folder_;
  std::mutex mutex_;
  std::map<std::string, Known> known_;  // by path
};

}  // namespace downloads
