#pragma once
// One chapter downloaded: its page list, then its pictures through the site
// client's FetchPicture a few at a time, each kept in the part as it comes, each
// failed one tried again after growing waits; the final file appears only when
// every page is in. A run started again (after a kill, a pause, a failure)
// fetches only the pages the part lacks, by the page list the part keeps.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "downloads/pagestore.h"

namespace downloads {

// Room left on the disk beyond the chapter before a download starts.
inline constexpr uint64_t kReserveBytes = 200ull << 20;
// What a page is taken to need before any page of the chapter has come.
inline constexpr uint64_t kPageGuessBytes = 1ull << 20;

struct TChapterTask {
  std::string BookName, BookUrl;        // GBK
  std::string ChapterName, ChapterUrl;  // GBK
  std::string Target;                   // the final file or folder, as on disk (UTF-8)
  TDownloadFormat Format = TDownloadFormat::Cbz;
};

struct TDownloadSettings {
  std::string SiteRoot;
  int Connections = 3;  // pictures fetched at once ("DownloadConnections")
  int Retries = 3;      // further attempts of a failed picture
  std::chrono::milliseconds FirstWait{2000};  // before the first retry; doubled for each next one
  uint64_t ReserveBytes = kReserveBytes;
  uint64_t PageGuessBytes = kPageGuessBytes;
};

struct TDownloadProgress {
  int Done = 0, Total = 0;  // pages
  uint64_t Bytes = 0;       // picture bytes kept, this run's and earlier ones'
  uint64_t BytesThisRun = 0;
};

enum class TDownloadOutcome {
  Done,     // the final file is there
  Stopped,  // stopped from outside (pause, cancel, shutdown): the part stays
  NoSpace,  // "磁盘空间不足": the part stays, the chapter waits
  Failed,   // a page or the page list failed after its retries: the part stays
};

struct TDownloadResult {
  TDownloadOutcome Outcome = TDownloadOutcome::Failed;
  std::string Message;  // GBK; empty for Done and Stopped
};

// Downloads `task`. `progress` is called from the download's threads, one call
// at a time. Never raises.
TDownloadResult DownloadChapter(const TChapterTask& task, const TDownloadSettings& settings, std::stop_token stop,
                                const std::function<void(const TDownloadProgress&)>& progress = {});

// Removes what a download of `task` left (its part), unless one runs.
void DiscardPart(const TChapterTask& task);

// Bytes free for this user in the folder at (or above) `path`.
uint64_t FreeBytes(const std::string& path);

}  // namespace downloads
