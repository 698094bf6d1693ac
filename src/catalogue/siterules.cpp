// The site page rules: the addresses the worker asks for, the patterns that find
// the records in the pages, and how each capture becomes a record.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "catalogue/shared.h"
#include "catalogue/worker.h"
#include "common/exception.h"
#include "common/helpers.h"
#include "common/log.h"
#include "html/htmlpub.h"
#include "platform/codepage.h"

const char* const TMyCartoonThread::kLatestItem = "<span class=\"allfloatleft\"> (.*?)</a>";
const char* const TMyCartoonThread::kLetterItem = "                \t(.*?)</a>\r";
const char* const TMyCartoonThread::kSearchItem = "    \t           \t\t\t(.*?)</a>";
const char* const TMyCartoonThread::kChapterItem = "\t\t\t\t\t\t\t\t(.*?)</a>\r";
const char* const TMyCartoonThread::kPageList = "var pictree = \\[(.*?)\\];";
const char* const TMyCartoonThread::kPageFolder =
    "<input type=\"hidden\" name=\"thePath\" id=\"thePath\" value=\"(.*?)\" />";
const char* const TMyCartoonThread::kPageCount = "<div class=\"paging center\">\\[共(.*?)页\\]";
const char* const TMyCartoonThread::kAuthorCount = "搜到 <strong class=\"red\">(.*?)</strong> 部相关漫画</div>";
const char* const TMyCartoonThread::kPicture = "<div class=\"center comicpic\">(.*?)</div>";

namespace {

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// A whole decimal integer, or EConvertError.
int StrToInt(const std::string& text) {
  int v;
  if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

}  // namespace

std::string TMyCartoonThread::LetterUrl(const std::string& letter, int page) const {
  return SiteRoot + "/folder/folderList2.jsp?letter=" + letter + "&demo=3&page=" + std::to_string(page);
}

std::string TMyCartoonThread::SearchUrl(const std::string& encoded_text, const std::string& search_type) const {
  return SiteRoot + "/Result?searchstr=" + encoded_text + "&searchtype=" + search_type;
}

bool TMyCartoonThread::GetLatestList() { return ParseList(kLatestItem, SiteRoot, 0); }

bool TMyCartoonThread::GetLetterList(const std::string& letter, int page) {
  return ParseList(kLetterItem, LetterUrl(letter, page), 0);
}

bool TMyCartoonThread::GetSearchList(const std::string& encoded_text, const std::string& search_type) {
  return ParseList(kSearchItem, SearchUrl(encoded_text, search_type), 0);
}

bool TMyCartoonThread::GetChaptersList(const std::string& book_url) { return ParseList(kChapterItem, book_url, 1); }

bool TMyCartoonThread::GetImagesList(const std::string& chapter_url) { return ParseList(kPageList, chapter_url, 2); }

std::string TMyCartoonThread::EncodeSearchKey(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : platform::GbkToUtf8(text)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

int TMyCartoonThread::AddRecord(int record_kind, const std::string& name, const std::string& url) {
  switch (record_kind) {
    case 0:
      return Books()->Add(name, url);
    case 1: {
      auto books = Books();
      TCTBookItem* book = books->Items(books->CurrentIndex);
      if (!book) throw Exception("没有打开的漫画");
      return book->Chapters()->Add(name, url);
    }
    case 2: {
      auto chapters = Chapters();
      TCTChaptersItem* chapter = chapters->Items(chapters->CurrentIndex);
      if (!chapter) throw Exception("没有打开的章节");
      return chapter->Images->Add(name, url);
    }
    default:
      return -1;
  }
}

bool TMyCartoonThread::ParseList(const std::string& pattern, const std::string& page_url, int record_kind) {
  THttpGet get;
  get.RetryCount = PageRetryCount;
  THtmlParse page;
  std::string final_address;
  get.Get(page_url, page, "utf-8", final_address);

  const TCartoonJob job = running_;
  std::string capture;
  if (record_kind == 0 && job.ListSource == 2 && job.SearchType == "author") {
    if (page.FindPattern(kAuthorCount, capture) && capture == "0") {
      PageCount = 1;
      return false;
    }
  }

  std::string url = final_address;
  std::string fragment;
  while (page.FindPattern(pattern, fragment)) {
    std::string name;
    try {
      FindLink(fragment, url, name);
      if (record_kind == 0) {
        if (!Contains(url, "http://")) url = SiteRoot + url;
        bool accept = false;
        switch (job.ListSource) {
          case 0:
            accept = true;
            break;
          case 1:
            accept = Contains(fragment, "target=\"_blank\">") && !Contains(fragment, "]");
            break;
          case 2:
            accept = job.SearchType == "name" ? Contains(fragment, "<font color='red'>") : !Contains(fragment, "]");
            break;
        }
        if (accept) AddRecord(0, name, url);
      } else if (record_kind == 1) {
        if (!Contains(fragment, "<span class=\"red\">")) continue;
        size_t at = page_url.find("index.html");
        if (at != std::string::npos) url = page_url.substr(0, at) + url;
        AddRecord(1, name, url);
      } else if (record_kind == 2) {
        std::vector<std::string> segments;
        SplitText(fragment, ",", segments);
        std::string folder, prefix;
        if (page.FindPattern(kPageFolder, folder)) prefix = SiteRoot + "/" + folder;
        for (size_t i = 0; i < segments.size(); ++i) {
          std::string s = ReplaceFirst(ReplaceFirst(segments[i], "'", ""), "'", "");
          AddRecord(2, PageLabel(static_cast<int>(i) + 1), prefix + s);
        }
      }
    } catch (const std::exception&) {
      WriteLog("失败：Name:" + name + ";Url:" + url);
    }
  }

  if (record_kind == 0) {
    PageCount = 1;
    if (page.FindPattern(kPageCount, capture)) PageCount = StrToInt(capture);
  }
  return true;
}

std::string TMyCartoonThread::GetImageUrl(const std::string& pattern, const std::string& page_url) {
  THttpGet get;
  get.RetryCount = PageRetryCount;
  THtmlParse page;
  std::string final_address, element, src;
  get.Get(page_url, page, "utf-8", final_address);
  if (!page.FindPattern(pattern, element)) return {};
  if (!FindSrc(element, src)) return {};
  return src;
}
