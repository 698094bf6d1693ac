/*
 * Keeps the download queue in memory, persists it as a tab-separated UTF-8 text file, and runs one
 * chapter at a time on a background thread. QueueText and ParseQueue convert between entries and
 * that file. Public methods change entries_ under mutex_ and save. They bump changes_ when the
 * runner may have new work, then wake it and call Changed with the lock released. Run picks the
 * first ready waiting entry, downloads it without the lock, and records the outcome. Pausing or
 * cancelling a running entry only signals its stop source; Run finishes the change.
 */
#include "downloads/downloadqueue.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/helpers.h"
#include "common/log.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace downloads {
namespace {

constexpr char kHead[] = "QuillvexDownloads 1";

const char* StateWord(TQueueState s) {
  switch (s) {
    case TQueueState::Paused: return "paused";
    case TQueueState::Done: return "done";
    case TQueueState::Failed: return "failed";
    case TQueueState::Waiting:
    case TQueueState::Running: break;  // a chapter running when the program went runs again
  }
  return "waiting";
}

// Only the four saved words are accepted; "running" is never written, so it fails like any unknown
// word and its line is skipped.
bool StateOf(const std::string& word, TQueueState& s) {
  static const std::pair<const char*, TQueueState> kWords[] = {{"waiting", TQueueState::Waiting},
                                                                {"paused", TQueueState::Paused},
                                                                {"done", TQueueState::Done},
                                                                {"failed", TQueueState::Failed}};
  for (const auto& [w, state] : kWords)
    if (word == w) {
      s = state;
      return true;
    }
  return false;
}

// Escaping tab, newline, carriage return and backslash keeps each entry on one line with exactly
// nine separator tabs; Unescape restores the original text.
std::string Escape(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash followed by any other character yields that character ("\x" gives "x"), and a
    // lone trailing backslash is kept as is.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Each tab splits, and the text after the last one is always pushed: "a\tb\t" gives three
  // fields, the last empty.
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

// GBK text as it is kept (UTF-8), and back.
std::string Kept(const std::string& gbk) { return Escape(platform::GbkToUtf8(gbk)); }
bool FromKept(const std::string& field, std::string& gbk) {
  const std::string utf8 = Unescape(field);
  gbk = platform::Utf8ToGbk(utf8);
  // An empty field is accepted; a non-empty one whose GBK conversion comes back empty is refused,
  // which makes ParseQueue skip the line.
  return utf8.empty() || !gbk.empty();
}

// A relative file name that stays inside the download folder.
bool IsInside(const std::string& relative) {
  // Absolute paths and any "." or ".." component are refused, so PathOf keeps an entry under the
  // download folder: "Book/1.cbz" passes, "../x.cbz" does not.
  if (relative.empty() || relative[0] == '/') return false;
  for (const auto& part : std::filesystem::path(relative))
    if (part == ".." || part == ".") return false;
  return true;
}

}  // namespace

std::string QueueText(const std::vector<TQueueEntry>& entries) {
  std::string text = std::string(kHead) + "\n";
  for (const TQueueEntry& e : entries) {
    // Field order must match the indexes ParseQueue reads: state, format, file, book name, book
    // address, chapter name, chapter address, done, total, message. Bytes is not saved.
    text += std::string(StateWord(e.State)) + '\t' + (e.Format == TDownloadFormat::Folder ? "folder" : "cbz") + '\t' +
            Escape(e.File) + '\t' + Kept(e.BookName) + '\t' + Kept(e.BookUrl) + '\t' + Kept(e.ChapterName) + '\t' +
            Kept(e.ChapterUrl) + '\t' + std::to_string(e.Done) + '\t' + std::to_string(e.Total) + '\t' +
            Kept(e.Message) + '\n';
  }
  return text;
}

bool ParseQueue(const std::string& text, std::vector<TQueueEntry>& entries) {
  entries.clear();
  std::istringstream in(text);
  std::string line;
  // Only a missing or different header fails the whole parse. Bad lines are logged and skipped,
  // and blank lines are skipped silently.
  if (!std::getline(in, line) || line != kHead) return false;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    TQueueEntry e;
    if (f.size() != 10 || !StateOf(f[0], e.State) || (f[1] != "cbz" && f[1] != "folder")) {
      if (!line.empty()) WriteLog("下载队列中无法读取的一行已跳过");
      continue;
    }
    e.Format = f[1] == "folder" ? TDownloadFormat::Folder : TDownloadFormat::Cbz;
    e.File = Unescape(f[2]);
    if (!IsInside(e.File) || !FromKept(f[3], e.BookName) || !FromKept(f[4], e.BookUrl) ||
        !FromKept(f[5], e.ChapterName) || !FromKept(f[6], e.ChapterUrl) || !FromKept(f[9], e.Message) ||
        e.ChapterUrl.empty() || !TryStrToInt(f[7], e.Done) || !TryStrToInt(f[8], e.Total)) {
      WriteLog("下载队列中无法读取的一行已跳过");
      continue;
    }
    entries.push_back(std::move(e));
  }
  return true;
}

TDownloadQueue::TDownloadQueue(std::string file, TDownloadPlaces places, TDownloadSettings settings)
    : file_(std::move(file)), places_(std::move(places)), settings_(std::move(settings)) {}

// The runner's stop (asked with no lock held: its callback takes the lock) also
// stops the chapter running.
TDownloadQueue::~TDownloadQueue() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void TDownloadQueue::Load() {
  std::string text;
  std::vector<TQueueEntry> entries;
  int error = 0;
  const platform::ReadResult r = platform::ReadFileBounded(file_, platform::kMaxTextFileSize, text, &error);
  // A readable file with a bad header is renamed aside, and a missing file logs nothing. Other
  // read errors are logged and leave the file in place; either way the queue starts empty.
  if (r == platform::ReadResult::Read && !ParseQueue(text, entries)) {
    // Kept for whoever wants to look; the queue starts empty rather than lose it.
    std::error_code ec;
    std::filesystem::rename(file_, file_ + ".broken", ec);
    WriteLog("下载队列文件无法读取，已另存为queue.broken");
  } else if (r != platform::ReadResult::Read && r != platform::ReadResult::Missing) {
    WriteLog("下载队列文件无法读取:" + platform::FileErrorText(error));
  }
  std::lock_guard lock(mutex_);
  entries_ = std::move(entries);
  // Ids are handed out afresh from next_id_, so they hold only while the program runs.
  for (TQueueEntry& e : entries_) e.Id = next_id_++;
}

void TDownloadQueue::Start() {
  // Call after Load and after setting Changed: the thread scans entries_ at once and calls Changed
  // from its own thread.
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TChapterTask TDownloadQueue::TaskOf(const TQueueEntry& e) const {
  return {e.BookName, e.BookUrl, e.ChapterName, e.ChapterUrl, PathOf(e), e.Format};
}

TQueueEntry* TDownloadQueue::Find(int id) {
  for (TQueueEntry& e : entries_)
    if (e.Id == id) return &e;
  return nullptr;
}

void TDownloadQueue::Save() {
  try {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ec);
    // A failed write is logged and swallowed, so the change stays in memory even when the file
    // cannot be saved.
    platform::WriteFileAtomically(file_, QueueText(entries_));
  } catch (const std::exception& e) {
    WriteLog(std::string("下载队列保存失败:") + e.what());
  }
}

void TDownloadQueue::Notify() {
  if (Changed) Changed();
}

int TDownloadQueue::Add(const std::string& book_name, const std::string& book_url,
                        const std::vector<std::pair<std::string, std::string>>& chapters) {
  int added = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, url] : chapters) {
      if (url.empty()) continue;
      // The chapter address is the key: a chapter already queued is never added twice, and only a
      // failed one is put back to waiting.
      auto same = std::find_if(entries_.begin(), entries_.end(), [&](const TQueueEntry& e) { return e.ChapterUrl == url; });
      if (same != entries_.end()) {
        if (same->State == TQueueState::Failed) same->State = TQueueState::Waiting;
        continue;
      }
      TQueueEntry e;
      e.Id = next_id_++;
      e.BookName = book_name;
      e.BookUrl = book_url;
      e.ChapterName = name;
      e.ChapterUrl = url;
      e.Format = places_.Format;
      // The held check stops two queued chapters from getting the same file name before either
      // exists on disk; an entry with this same address does not block the name.
      e.File = ChapterFile(places_, book_name, name, url, [this, &url](const std::string& relative) {
        for (const TQueueEntry& other : entries_)
          if (other.File == relative && other.ChapterUrl != url) return true;
        return false;
      });
      std::error_code ec;
      // Since ChapterFile treats a file at the path as free only when it holds this chapter, an
      // existing file means the download is already there.
      if (std::filesystem::exists(PathOf(e), ec)) e.State = TQueueState::Done;  // downloaded before
      entries_.push_back(std::move(e));
      ++added;
    }
    ++changes_;
    Save();
  }
  wake_.notify_all();
  Notify();
  return added;
}

void TDownloadQueue::Pause(int id) {
  {
    std::lock_guard lock(mutex_);
    TQueueEntry* e = Find(id);
    // Pausing gives the runner no new work, so changes_ is not bumped here.
    if (!e || (e->State != TQueueState::Waiting && e->State != TQueueState::Running)) return;
    if (e->State == TQueueState::Running) {
      running_stop_.request_stop();  // the runner marks it paused when it returns
      return;
    }
    e->State = TQueueState::Paused;
    Save();
  }
  Notify();
}

void TDownloadQueue::Resume(int id) {
  {
    std::lock_guard lock(mutex_);
    TQueueEntry* e = Find(id);
    if (!e || (e->State != TQueueState::Paused && e->State != TQueueState::Waiting)) return;
    e->State = TQueueState::Waiting;
    e->Message.clear();
    // Dropping the not-before time lets a chapter waiting for disk room run at once instead of
    // after NoSpaceWait.
    not_before_.erase(id);
    ++changes_;
    Save();
  }
  wake_.notify_all();
  Notify();
}

void TDownloadQueue::Retry(int id) {
  {
    std::lock_guard lock(mutex_);
    TQueueEntry* e = Find(id);
    if (!e || e->State != TQueueState::Failed) return;
    e->State = TQueueState::Waiting;
    e->Message.clear();
    ++changes_;
    Save();
  }
  wake_.notify_all();
  Notify();
}

void TDownloadQueue::Cancel(int id) {
  {
    std::lock_guard lock(mutex_);
    TQueueEntry* e = Find(id);
    if (!e) return;
    if (e->State == TQueueState::Running) {
      cancel_running_ = true;  // the runner drops it and its part when it returns
      running_stop_.request_stop();
      return;
    }
    // The part goes before the entry: once the entry is gone, so is its part.
    if (e->State != TQueueState::Done) DiscardPart(TaskOf(*e));
    entries_.erase(entries_.begin() + (e - entries_.data()));
    not_before_.erase(id);
    Save();
  }
  Notify();
}

std::vector<TQueueEntry> TDownloadQueue::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void TDownloadQueue::Run(std::stop_token stop) {
  for (;;) {
    TChapterTask task;
    int id = 0;
    std::stop_token entry_stop;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (stop.stop_requested()) return;
        const auto now = std::chrono::steady_clock::now();
        auto soonest = std::chrono::steady_clock::time_point::max();
        // Entries are tried in queue order. One whose not-before time is still ahead is passed
        // over, but its time is kept in soonest so the wait ends when the earliest becomes due.
        for (TQueueEntry& e : entries_) {
          if (e.State != TQueueState::Waiting) continue;
          auto later = not_before_.find(e.Id);
          if (later != not_before_.end() && later->second > now) {
            soonest = std::min(soonest, later->second);
            continue;
          }
          id = e.Id;
          break;
        }
        if (id != 0) break;
        // Until a change (or the time a chapter waits for) comes; then look again.
        const unsigned seen = changes_;
        auto changed = [this, seen] { return changes_ != seen; };
        // The scan and the wait both hold the lock, so no Add, Resume or Retry can slip in between
        // them unseen.
        if (soonest == std::chrono::steady_clock::time_point::max()) wake_.wait(lock, stop, changed);
        else wake_.wait_until(lock, stop, soonest, changed);
      }
      TQueueEntry& e = *Find(id);
      e.State = TQueueState::Running;
      e.Message.clear();
      not_before_.erase(id);
      running_ = id;
      // A fresh stop source per chapter keeps a stop asked for an earlier chapter from stopping
      // this one.
      running_stop_ = std::stop_source();
      cancel_running_ = false;
      entry_stop = running_stop_.get_token();
      task = TaskOf(e);
      Save();
    }
    Notify();
    // The download watches only entry_stop, so for as long as this chapter runs a program stop is
    // forwarded to running_stop_.
    std::stop_callback shutdown(stop, [this] {
      std::lock_guard lock(mutex_);
      running_stop_.request_stop();
    });
    // DownloadChapter runs without mutex_, so other calls proceed meanwhile. Progress is copied
    // under the lock, and the callback tolerates the entry being gone.
    const TDownloadResult result = DownloadChapter(task, settings_, entry_stop, [this, id](const TDownloadProgress& p) {
      {
        std::lock_guard lock(mutex_);
        if (TQueueEntry* e = Find(id)) {
          e->Done = p.Done;
          e->Total = p.Total;
          e->Bytes = p.Bytes;
        }
      }
      Notify();
    });
    {
      std::lock_guard lock(mutex_);
      running_ = 0;
      TQueueEntry* e = Find(id);
      // A cancelled chapter leaves the queue whatever the outcome; its part is discarded unless
      // the download finished.
      if (cancel_running_) {
        if (result.Outcome != TDownloadOutcome::Done) DiscardPart(task);
        entries_.erase(entries_.begin() + (e - entries_.data()));
      } else {
        switch (result.Outcome) {
          case TDownloadOutcome::Done:
            e->State = TQueueState::Done;
            e->Done = e->Total;
            break;
          case TDownloadOutcome::Stopped:
            // A pause, or the program going (then it runs again at the next start).
            e->State = stop.stop_requested() ? TQueueState::Waiting : TQueueState::Paused;
            break;
          case TDownloadOutcome::NoSpace:
            e->State = TQueueState::Waiting;
            // The scan passes over this entry until NoSpaceWait has elapsed, unless Resume clears
            // the time first.
            not_before_[id] = std::chrono::steady_clock::now() + NoSpaceWait;
            break;
          case TDownloadOutcome::Failed:
            e->State = TQueueState::Failed;
            break;
        }
        e->Message = result.Message;
        if (!result.Message.empty()) WriteLog("下载" + e->ChapterName + "失败:" + result.Message);
      }
      Save();
    }
    Notify();
  }
}

}  // namespace downloads
