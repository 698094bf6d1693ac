// qvx's catalogue commands: each uses the site client that the page-fetch worker
// uses, on the caller's thread.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>

#include "catalogue/records.h"
#include "catalogue/siteclient.h"
#include "cli/catalogue_commands.h"
#include "common/exception.h"
#include "common/log.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

namespace cli {
namespace {

// Each command checks its argument count, returns a usage error when it is wrong, and otherwise
// builds a site client, fills a record list through Into and prints one tab-separated line per
// record. Site text is GBK: In converts arguments to it, EscapeField escapes it byte by byte
// without splitting two-byte characters, and Out converts it to UTF-8 for printing.
// DownloadToFolder lists a chapter's pages once, then up to kDownloadThreads threads, each with
// its own client, share one atomic index so that each page is fetched by exactly one thread.
constexpr int kDownloadThreads = 4;
// A download that runs unattended may try a picture a few more times than the
// viewer, whose reader can press "刷新".
constexpr int kPictureAttempts = 5;

// Writes to the error stream and returns 1, so a command can return it directly as its exit
// status.
int Usage(Context& c, const char* text) {
  c.err << "usage: qvx " << text << "\n";
  return 1;
}

// Records read by the site client go into a list of their kind, logged as the
// program logs them; a fragment that cannot be read is logged and skipped.
template <typename List>
siterules::TRecordOut Into(List& list) {
  // The list is captured by reference, so it must outlive every call the client makes through the
  // returned pair.
  return {[&list](const std::string& name, const std::string& url) { list.Add(name, url); },
          [](const std::string& name, const std::string& url) { WriteLog("失败：Name:" + name + ";Url:" + url); }};
}

int Listing(Context& c, TListSource source, const std::string& key, int page, const std::string& type) {
  TSiteClient site(c.site_root);
  TCartoonJob job;
  job.ListSource = source;
  job.SearchKey = key;
  job.PageIndex = page;
  job.SearchType = type;
  TCTBooksList books;
  int page_count = 1;
  // The page count is printed after the book rows, and it stays 1 unless GetBooks sets it.
  site.GetBooks(site.ListingUrl(job), source, type, Into(books), page_count);
  // Built in GBK and converted once.
  std::string text;
  for (int i = 0; i < books.Count(); ++i)
    text += EscapeField(books.Items(i)->BookName()) + '\t' + EscapeField(books.Items(i)->BookUrl()) + '\n';
  c.out << Out(text) << "pages\t" << page_count << '\n';
  return 0;
}

// The pages of a chapter.
std::unique_ptr<TCTImagesList> ChapterPages(TSiteClient& site, const std::string& address) {
  auto pages = std::make_unique<TCTImagesList>();
  // The address arrives as UTF-8 from the command line and is converted before the request, so
  // callers pass it raw.
  site.GetPages(In(address), Into(*pages));
  return pages;
}

std::string PictureExtension(const std::string& address) {
  // Query and fragment are cut off first, so "a/b.png?x=1" gives "png", while "a.b/c" (dot before
  // the last slash), "a/b." (trailing dot) or a non-alphanumeric extension all give "jpg".
  std::string path = address.substr(0, address.find_first_of("?#"));
  size_t slash = path.rfind('/'), dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return "jpg";
  std::string ext = path.substr(dot + 1);
  for (char ch : ext)
    if (!std::isalnum(static_cast<unsigned char>(ch))) return "jpg";
  return ext;
}

}  // namespace

std::string Out(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

std::string EscapeField(const std::string& gbk) {
  std::string out;
  out.reserve(gbk.size());
  for (size_t i = 0; i < gbk.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    // Past the end, next is 0, which is no trail byte, so a lone lead byte at the end is handled
    // as a single byte.
    const unsigned char next = i + 1 < gbk.size() ? static_cast<unsigned char>(gbk[i + 1]) : 0;
    if (c >= 0x81 && c <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) {
      out += gbk[i];  // a two-byte character: its trail byte may be 0x5C and is no backslash
      out += gbk[++i];
      continue;
    }
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += gbk[i];
    }
  }
  return out;
}

std::string In(const std::string& utf8) {
  std::string gbk = platform::Utf8ToGbk(utf8);
  // An empty conversion result falls back to the text as given.
  return gbk.empty() ? utf8 : gbk;
}

int CmdLatest(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return Usage(c, "latest");
  return Listing(c, lsLatest, "", 1, "name");
}

int CmdLetter(Context& c, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage(c, "letter L [PAGE]");
  // atoi returns 0 for non-numeric text, so "letter A x" fails the check below as page 0 instead
  // of reaching the site.
  int page = args.size() == 2 ? std::atoi(args[1].c_str()) : 1;
  if (page < 1) return Usage(c, "letter L [PAGE]  (PAGE counts from 1)");
  return Listing(c, lsLetter, In(args[0]), page, "name");
}

int CmdSearch(Context& c, const std::vector<std::string>& args) {
  // With "--author" exactly two arguments are needed, so "search --author" alone prints usage, and
  // the text is always the last argument.
  bool author = !args.empty() && args[0] == "--author";
  if (args.size() != (author ? 2u : 1u)) return Usage(c, "search [--author] TEXT");
  return Listing(c, lsSearch, In(args.back()), 1, author ? "author" : "name");
}

int CmdChapters(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage(c, "chapters BOOK_ADDRESS");
  TSiteClient site(c.site_root);
  TCTChaptersList chapters;
  site.GetChapters(In(args[0]), Into(chapters));
  for (int i = 0; i < chapters.Count(); ++i)
    c.out << Field(chapters.Items(i)->ChaptersName()) << '\t' << Field(chapters.Items(i)->ChaptersUrl()) << '\n';
  return 0;
}

int CmdPages(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage(c, "pages CHAPTER_ADDRESS");
  TSiteClient site(c.site_root);
  auto pages = ChapterPages(site, args[0]);
  for (int i = 0; i < pages->Count(); ++i)
    c.out << Field(pages->Items(i)->ImageName()) << '\t' << Field(pages->Items(i)->ImageUrl()) << '\n';
  return 0;
}

int CmdPicture(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage(c, "picture PAGE_ADDRESS");
  TSiteClient site(c.site_root);
  std::string url = site.GetImageUrl(siterules::kPicture, In(args[0]));
  // A page with no picture address fails the command instead of printing an empty line.
  if (url.empty()) throw Exception("页面中没有图片");
  c.out << Out(url) << '\n';
  return 0;
}

int DownloadToFolder(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage(c, "download CHAPTER_ADDRESS DIR");
  const std::string dir = args[1];
  std::error_code ec;
  // An existing directory is not an error here, and only a real failure sets ec.
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Exception("cannot create " + dir + ": " + ec.message());
  TSiteClient lister(c.site_root);
  auto pages = ChapterPages(lister, args[0]);
  const int total = pages->Count();

  std::atomic<int> next{0}, done{0};
  std::mutex report_mutex;
  std::vector<std::string> failures;
  auto download = [&] {
    TSiteClient site(c.site_root);  // a client of its own per thread
    site.PictureAttempts = kPictureAttempts;
    // next++ is atomic, so each thread claims the next unclaimed index: with 10 pages, four
    // threads first take 0 to 3, then whoever finishes takes 4, until the index reaches total.
    for (int i; (i = next++) < total;) {
      std::string error;
      try {
        TSitePicture picture = site.FetchPicture(pages->Items(i)->ImageUrl());
        if (picture.Bytes.empty()) throw Exception("图片为空");
        char name[32];
        // Files are numbered from 0001 in page order, and the width is a minimum, so a 10000th
        // page is still named correctly.
        std::snprintf(name, sizeof name, "%04d.", i + 1);
        // Written beside and renamed: never a half-written picture under its name.
        platform::WriteFileAtomically(dir + "/" + name + PictureExtension(picture.Url), picture.Bytes);
      } catch (const std::exception& e) {
        error = e.what();
      }
      // The lock guards both the failures list and the error stream, and done counts under it, so
      // progress lines appear as 1/total to total/total in order.
      std::lock_guard lock(report_mutex);
      if (!error.empty()) failures.push_back(Out(pages->Items(i)->ImageName()) + ": " + Out(error));
      c.err << "downloaded " << ++done << "/" << total << "\n";
    }
  };
  std::vector<std::thread> threads;
  // Never more threads than pages: a chapter with no pages starts none and succeeds at once.
  for (int t = 0; t < kDownloadThreads && t < total; ++t) threads.emplace_back(download);
  for (auto& t : threads) t.join();
  // Every page is attempted before any failure is reported, and a single failure makes the exit
  // status 1.
  if (!failures.empty()) {
    for (const auto& f : failures) c.err << "qvx: failed " << f << "\n";
    return 1;
  }
  return 0;
}

}  // namespace cli
