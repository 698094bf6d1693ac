/*
 * Downloads one chapter into a page store. DownloadChapter checks the target, the folder and the
 * free space, takes the page list from the store or else from the site, hands the indexes still
 * missing to TPictureRun, and then has the store finish with ComicInfo XML. TPictureRun's worker
 * threads share a cursor into the missing list, a failure list and a byte count under one mutex.
 * They also share one stop source, fired by an outer stop or a full disk, which stops every
 * worker's site client. Every exception becomes a TDownloadResult, with ENOSPC and EDQUOT mapped
 * to NoSpace.
 */
#include "downloads/chapterdownload.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "catalogue/records.h"
#include "catalogue/siteclient.h"
#include "common/exception.h"
#include "common/log.h"
#include "downloads/comicinfo.h"
#include "downloads/picturekind.h"
#include "platform/fileio.h"

namespace downloads {
namespace {

const char kNoSpace[] = "磁盘空间不足";

std::string ParentOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent, so "." sends the space check and the folder creation to the
  // current folder.
  return parent.empty() ? "." : parent;
}

// The pages of the chapter, as the site lists them now.
std::vector<std::string> FetchPageList(TSiteClient& site, const std::string& chapter_url) {
  TCTImagesList images;
  // Entries the site reports as failed are only logged, so the list holds just the pages that were
  // added, in order.
  site.GetPages(chapter_url, {[&images](const std::string& name, const std::string& url) { images.Add(name, url); },
                              [](const std::string& name, const std::string& url) {
                                WriteLog("失败：Name:" + name + ";Url:" + url);
                              }});
  std::vector<std::string> pages;
  for (int i = 0; i < images.Count(); ++i) pages.push_back(images.Items(i)->ImageUrl());
  return pages;
}

// The pictures of the missing pages, fetched by `Connections` threads, each page
// kept as it comes.
class TPictureRun {
 public:
  TPictureRun(const TChapterTask& task, const TDownloadSettings& settings, TPageStore& store,
              std::vector<std::string> pages, std::vector<int> missing, std::stop_token outer,
              const std::function<void(const TDownloadProgress&)>& progress)
      : task_(task), settings_(settings), store_(store), pages_(std::move(pages)), missing_(std::move(missing)),
        outer_(std::move(outer)), progress_(progress) {}

  TDownloadResult Run() {
    // A stop from outside, or a full disk here, ends every fetch at once.
    std::stop_callback forward(outer_, [this] { stop_.request_stop(); });
    {
      // The jthreads join when this block ends, so the results below are read only after every
      // worker has returned.
      std::vector<std::jthread> threads;
      // Connections is clamped to 1..16, and no more threads start than there are missing pages;
      // for example, 8 connections with 3 missing pages start 3 threads.
      const int count = std::clamp(settings_.Connections, 1, 16);
      for (int t = 0; t < count && t < static_cast<int>(missing_.size()); ++t)
        threads.emplace_back([this] { Work(); });
    }
    // Checked before the outer stop, because a full disk also fires stop_.
    if (no_space_) return {TDownloadOutcome::NoSpace, kNoSpace};
    if (outer_.stop_requested()) return {TDownloadOutcome::Stopped, ""};
    if (!failures_.empty()) {
      std::string message = "下载失败：" + failures_.front();
      // The message quotes the first failure and adds the count when there is more than one.
      if (failures_.size() > 1) message += "（共" + std::to_string(failures_.size()) + "页失败）";
      return {TDownloadOutcome::Failed, message};
    }
    return {TDownloadOutcome::Done, ""};
  }

 private:
  void Work() {
    // Each worker has its own client; the callback stops its request in flight when the run stops.
    TSiteClient site(settings_.SiteRoot);
    std::stop_callback stop_fetch(stop_.get_token(), [&site] { site.Stop(); });
    for (;;) {
      int index;
      {
        std::lock_guard lock(mutex_);
        // The shared cursor hands each missing index to exactly one worker.
        if (next_ >= missing_.size() || stop_.stop_requested()) return;
        index = missing_[next_++];
      }
      // False ends only this worker. A page that uses up its retries still returns true, so the
      // worker moves on to the next page.
      if (!Fetch(site, index)) return;
    }
  }

  // One page, tried again after growing waits; false when the run ends.
  bool Fetch(TSiteClient& site, int index) {
    std::string error;
    for (int attempt = 0; attempt <= settings_.Retries; ++attempt) {
      // The wait before each retry is FirstWait times 2^(attempt-1), capped at 1024 times; with
      // 2000 ms, retries 1, 2 and 3 wait 2000, 4000 and 8000 ms.
      if (attempt > 0 && !Wait(settings_.FirstWait * (1 << std::min(attempt - 1, 10)))) return false;
      try {
        TSitePicture picture = site.FetchPicture(pages_[index]);
        const std::string extension = PictureExtension(picture.Bytes);
        // A body that is empty or cut short counts as a failed attempt and is tried again.
        if (picture.Bytes.empty() || !picture.Whole) throw Exception("图片内容为空");
        if (extension.empty()) throw Exception("图片无法识别");
        store_.Put(index, extension, picture.Bytes);
        Report(picture.Bytes.size());
        return true;
      } catch (const EAbort&) {
        return false;
      } catch (const platform::FileError& e) {
        if (e.Error == ENOSPC || e.Error == EDQUOT) {
          no_space_ = true;
          stop_.request_stop();
          return false;
        }
        error = e.what();
        break;  // the disk, not the site: another attempt would fail the same
      } catch (const std::exception& e) {
        // An error raised because the stop cut off the fetch is not recorded as a page failure.
        if (stop_.stop_requested()) return false;
        error = e.what();
        WriteLog("下载第" + std::to_string(index + 1) + "页失败(第" + std::to_string(attempt + 1) + "次):" + error);
      }
    }
    // Reached after the last attempt or the break above; error holds the last text.
    std::lock_guard lock(mutex_);
    failures_.push_back("第" + std::to_string(index + 1) + "页：" + error);
    return true;
  }

  // Waits `time` unless the run is stopped meanwhile (then false).
  bool Wait(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // The predicate is never true, so wait_for returns false both on timeout and on a stop; the
    // second test tells the two apart.
    return !wake_.wait_for(lock, stop_.get_token(), time, [] { return false; }) && !stop_.stop_requested();
  }

  void Report(size_t bytes) {
    // Under the mutex, so progress is called one call at a time; Count and Bytes include pages
    // kept by earlier runs.
    std::lock_guard lock(mutex_);
    this_run_ += bytes;
    if (progress_)
      progress_({store_.Count(), static_cast<int>(pages_.size()), store_.Bytes(), this_run_});
  }

  const TChapterTask& task_;
  const TDownloadSettings& settings_;
  TPageStore& store_;
  const std::vector<std::string> pages_;
  const std::vector<int> missing_;
  const std::stop_token outer_;
  const std::function<void(const TDownloadProgress&)>& progress_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  size_t next_ = 0;
  uint64_t this_run_ = 0;
  std::vector<std::string> failures_;
  // Atomic because a worker sets it outside the mutex.
  std::atomic<bool> no_space_{false};
};

bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace

uint64_t FreeBytes(const std::string& path) {
  std::filesystem::path p = path;
  struct statvfs fs;
  // A path that does not exist yet is measured at its nearest existing ancestor; 0 when none can
  // be read.
  while (statvfs(p.c_str(), &fs) != 0) {
    if (!p.has_parent_path() || p.parent_path() == p) return 0;
    p = p.parent_path();
  }
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

TDownloadResult DownloadChapter(const TChapterTask& task, const TDownloadSettings& settings, std::stop_token stop,
                                const std::function<void(const TDownloadProgress&)>& progress) {
  try {
    std::error_code ec;
    // An existing target counts as done. With the error_code overload, an error only makes the
    // answer false and does not throw.
    if (std::filesystem::exists(task.Target, ec)) return {TDownloadOutcome::Done, ""};
    const std::string folder = ParentOf(task.Target);
    std::filesystem::create_directories(folder, ec);
    if (ec) throw platform::FileError(ec.value(), folder, "无法创建文件夹“" + platform::PathForMessage(folder) + "”：" +
                                                              platform::FileErrorText(ec.value()));
    // Before anything is asked or made: a disk this full takes no chapter.
    if (FreeBytes(folder) < settings.ReserveBytes) return {TDownloadOutcome::NoSpace, kNoSpace};
    std::unique_ptr<TPageStore> store = OpenPageStore(task.Target, task.Format);
    // A non-empty list means an earlier run saved it, so this run resumes from it.
    std::vector<std::string> pages = store->PageList();
    // A part of another chapter under this name is left to it.
    if (!pages.empty() && store->ChapterUrl() != task.ChapterUrl)
      return {TDownloadOutcome::Failed, "“" + platform::PathForMessage(PartPath(task.Target, task.Format)) + "”是另一章的下载"};
    if (pages.empty()) {
      TSiteClient lister(settings.SiteRoot);
      std::stop_callback stop_listing(stop, [&lister] { lister.Stop(); });
      pages = FetchPageList(lister, task.ChapterUrl);
      if (pages.empty()) return {TDownloadOutcome::Failed, "这一章没有页面"};
      // The list is stored before any picture, so a restart works from the same pages.
      store->SetPageList(task.ChapterUrl, pages);
    }
    const int total = static_cast<int>(pages.size());
    std::vector<int> missing;
    for (int i = 0; i < total; ++i)
      if (!store->Has(i)) missing.push_back(i);
    if (progress) progress({store->Count(), total, store->Bytes(), 0});

    if (!missing.empty()) {
      // The pages still to come, at the size of those come so far, and for a CBZ
      // the archive made of them all beside its part.
      const uint64_t page = store->Count() > 0 ? store->Bytes() / static_cast<uint64_t>(store->Count())
                                             : settings.PageGuessBytes;
      const uint64_t coming = page * missing.size();
      const uint64_t need = settings.ReserveBytes + coming + (task.Format == TDownloadFormat::Cbz ? store->Bytes() + coming : 0);
      if (FreeBytes(folder) < need) return {TDownloadOutcome::NoSpace, kNoSpace};
      TDownloadResult run = TPictureRun(task, settings, *store, pages, std::move(missing), stop, progress).Run();
      if (run.Outcome != TDownloadOutcome::Done) return run;
    }
    // A stop that arrives after every page is in, or when none was missing, still leaves the part
    // unfinished.
    if (stop.stop_requested()) return {TDownloadOutcome::Stopped, ""};
    store->Finish(ComicInfoXml({task.BookName, task.ChapterName, task.ChapterUrl, total}));
    return {TDownloadOutcome::Done, ""};
  } catch (const EAbort&) {
    return {TDownloadOutcome::Stopped, ""};
  } catch (const platform::FileError& e) {
    if (IsNoSpace(e.Error)) return {TDownloadOutcome::NoSpace, kNoSpace};
    return {TDownloadOutcome::Failed, e.what()};
  } catch (const std::exception& e) {
    // Errors that follow an outer stop are reported as Stopped, not Failed.
    if (stop.stop_requested()) return {TDownloadOutcome::Stopped, ""};
    return {TDownloadOutcome::Failed, e.what()};
  }
}

void DiscardPart(const TChapterTask& task) {
  try {
    OpenPageStore(task.Target, task.Format)->Discard();
  } catch (const std::exception& e) {
    // A failure is only logged, because the caller gets no result.
    WriteLog(std::string("删除下载的部分失败:") + e.what());
  }
}

}  // namespace downloads
