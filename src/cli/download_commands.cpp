// qvx download: a chapter's pictures into a folder, one chapter as a CBZ, or a
// book's chapters into the download folder where Quillvex reads them offline.
// The CBZ and the book go through the download engine: a part renamed whole,
// retries, and a run started again fetching only what is missing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "catalogue/records.h"
#include "catalogue/siteclient.h"
#include "cli/catalogue_commands.h"
#include "common/exception.h"
#include "common/helpers.h"
#include "common/log.h"
#include "downloads/chapterdownload.h"
#include "downloads/downloadplaces.h"
#include "platform/codepage.h"
#include "platform/folders.h"

namespace cli {
namespace {

using namespace downloads;

int Usage(Context& c) {
  c.err << "usage: qvx download CHAPTER_ADDRESS DIR | --cbz CHAPTER_ADDRESS FILE.cbz | BOOK_ADDRESS [N|N-M|all]\n";
  return 1;
}

TDownloadSettings SettingsFor(const Context& c) { return SettingsFromConfig(c.site_root); }

std::string Size(uint64_t bytes) {
  char text[32];
  if (bytes >= (1u << 20)) std::snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
  else std::snprintf(text, sizeof text, "%.0f KB", bytes / 1024.0);
  return text;
}

// A chapter's progress on standard error: a bar redrawn in place on a terminal,
// a plain line per page otherwise.
class TProgressLine {
 public:
  TProgressLine(std::ostream& err, std::string label)
      : err_(err), label_(std::move(label)), terminal_(isatty(STDERR_FILENO) == 1),
        start_(std::chrono::steady_clock::now()) {}

  void Update(const TDownloadProgress& p) {
    if (!terminal_) {
      err_ << label_ << '\t' << p.Done << '/' << p.Total << '\n';
      return;
    }
    constexpr int kWidth = 24;
    const int filled = p.Total > 0 ? p.Done * kWidth / p.Total : 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const uint64_t rate = seconds > 0.2 ? static_cast<uint64_t>(p.BytesThisRun / seconds) : 0;
    err_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] " << p.Done
         << '/' << p.Total << " " << Size(p.Bytes) << "  " << Size(rate) << "/s   " << std::flush;
  }
  void End() {
    if (terminal_) err_ << '\n';
  }

 private:
  std::ostream& err_;
  const std::string label_;
  const bool terminal_;
  const std::chrono::steady_clock::time_point start_;
};

// One chapter through the engine; false (and said on standard error) when it
// failed or waits for room.
bool RunChapter(Context& c, const TChapterTask& task, const TDownloadSettings& settings, const std::string& label) {
  TProgressLine line(c.err, label);
  const TDownloadResult r = DownloadChapter(task, settings, {}, [&line](const TDownloadProgress& p) { line.Update(p); });
  line.End();
  if (r.Outcome == TDownloadOutcome::Done) {
    c.out << label << '\t' << task.Target << '\n';
    return true;
  }
  c.err << "qvx: " << label << ": " << Out(r.Message.empty() ? "已停止" : r.Message) << "\n";
  return false;
}

// "N", "N-M" or "all" as a range of positions from 1; false for anything else.
bool ParseRange(const std::string& text, int count, int& first, int& last) {
  if (text == "all") {
    first = 1;
    last = count;
    return true;
  }
  const size_t dash = text.find('-');
  if (!TryStrToInt(text.substr(0, dash), first)) return false;
  last = first;
  if (dash != std::string::npos && !TryStrToInt(text.substr(dash + 1), last)) return false;
  return first >= 1 && first <= last;
}

// Written as a range ("all", digits, or digits-digits), whether or not it is one
// of the book's.
bool IsRange(const std::string& text) {
  if (text == "all") return true;
  const size_t dash = text.find('-');
  auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(text.substr(0, dash)) && (dash == std::string::npos || digits(text.substr(dash + 1)));
}

// The book page's title, GBK; the empty text when it has none.
std::string TitleOf(const THtmlParse& page) {
  const std::string lower = LowerAscii(page.Text());
  const size_t open = lower.find("<title>");
  if (open == std::string::npos) return "";
  const size_t close = lower.find("</title>", open);
  if (close == std::string::npos) return "";
  return TrimText(page.Text().substr(open + 7, close - open - 7));
}

int DownloadCbz(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage(c);
  const std::string target = args[2];  // as the shell gave it: the name on disk
  std::string stem = std::filesystem::path(target).stem().string();
  TChapterTask task{"", "", In(stem), In(args[1]), target, TDownloadFormat::Cbz};
  return RunChapter(c, task, SettingsFor(c), stem) ? 0 : 1;
}

int DownloadBook(Context& c, const std::vector<std::string>& args) {
  const std::string book_url = In(args[0]);
  TSiteClient site(c.site_root);
  THtmlParse page;
  std::string final_address;
  site.FetchPage(book_url, page, final_address);
  TCTChaptersList chapters;
  siterules::ReadChapters(page, book_url, final_address,
                          {[&chapters](const std::string& name, const std::string& url) { chapters.Add(name, url); },
                           [](const std::string& name, const std::string& url) {
                             WriteLog("失败：Name:" + name + ";Url:" + url);
                           }});
  const int count = chapters.Count();
  if (count == 0) throw Exception("这本书没有章节");
  int first = 1, last = count;
  if (args.size() == 2 && !ParseRange(args[1], count, first, last)) return Usage(c);
  if (last > count) {
    c.err << "qvx: " << Out("这本书只有" + std::to_string(count) + "章") << "\n";
    return 1;
  }
  std::string book = TitleOf(page);
  if (book.empty()) book = book_url;
  const TDownloadPlaces places = PlacesFromConfig();
  const TDownloadSettings settings = SettingsFor(c);
  std::vector<std::string> chosen, failed;  // file names of this run; chapters that failed
  for (int i = first; i <= last; ++i) {
    const auto chapter = chapters.Items(i - 1);
    const std::string& url = chapter->ChaptersUrl();
    const std::string file = ChapterFile(places, book, chapter->ChaptersName(), url, [&](const std::string& relative) {
      return std::find(chosen.begin(), chosen.end(), relative) != chosen.end();
    });
    chosen.push_back(file);
    const TChapterTask task{book, book_url, chapter->ChaptersName(), url, places.Folder + file, places.Format};
    if (!RunChapter(c, task, settings, Out(chapter->ChaptersName()))) failed.push_back(Out(chapter->ChaptersName()));
  }
  if (failed.empty()) return 0;
  c.err << "qvx: " << Out("下载失败的章节:");
  for (const auto& name : failed) c.err << ' ' << name;
  c.err << '\n';
  return 1;
}

}  // namespace

int CmdDownload(Context& c, const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--cbz") return DownloadCbz(c, args);
  if (args.size() == 1 || (args.size() == 2 && IsRange(args[1]))) return DownloadBook(c, args);
  return DownloadToFolder(c, args);
}

}  // namespace cli
