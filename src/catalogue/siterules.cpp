/*
 * Reads records out of a page that has already been fetched. Each pattern is matched over and over
 * through the page's parser, and each captured fragment gives a name and a link. A counter for
 * each read refuses the whole read once its limit is passed. Records go to the caller's Add, and
 * fragments that cannot be read go to Failed. The parser's search moves forward with each match,
 * so the page count is read after the books, and the page folder is sought after the page list.
 */
#include "catalogue/siterules.h"

#include <algorithm>

#include "catalogue/records.h"
#include "common/exception.h"
#include "common/helpers.h"
#include "html/htmlpub.h"

namespace siterules {

// Each pattern has one lazy capture, so a match ends at the first closing marker after its opening
// text.
const char* const kLatestItem = "<span class=\"allfloatleft\"> (.*?)</a>";
const char* const kLetterItem = "                \t(.*?)</a>\r";
const char* const kSearchItem = "    \t           \t\t\t(.*?)</a>";
const char* const kChapterItem = "\t\t\t\t\t\t\t\t(.*?)</a>\r";
const char* const kPageList = "var pictree = \\[(.*?)\\];";
const char* const kPageFolder = "<input type=\"hidden\" name=\"thePath\" id=\"thePath\" value=\"(.*?)\" />";
const char* const kPageCount = "<div class=\"paging center\">\\[共(.*?)页\\]";
const char* const kAuthorCount = "搜到 <strong class=\"red\">(.*?)</strong> 部相关漫画</div>";
const char* const kPicture = "<div class=\"center comicpic\">(.*?)</div>";

namespace {

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Counts the records a read hands out and fails it past `limit`.
class TCounter {
 public:
  TCounter(int limit, const char* what) : limit_(limit), what_(what) {}
  // `more` records are about to be added.
  void Add(size_t more) {
    // The check comes after the sum, so exactly `limit` records pass and the next one raises. For
    // example, with the page limit of 5000, a list of 5001 fails.
    count_ += more;
    if (count_ > static_cast<size_t>(limit_))
      throw ECountLimit(std::string(what_) + "数量超过上限(" + std::to_string(limit_) + ")");
  }

 private:
  const int limit_;
  const char* const what_;
  size_t count_ = 0;
};

// The page's fragments one by one. The address carries over from one fragment to
// the next: a fragment without a link keeps the address of the one before.
template <typename Each>
void ForEachFragment(THtmlParse& page, const char* pattern, const std::string& final_address, const TRecordOut& out,
                     Each each) {
  // The lambdas get `url` by reference. An address they rewrite, such as one joined to the site
  // root, is what the next fragment without a link inherits.
  std::string url = final_address;
  std::string fragment;
  while (page.FindPattern(pattern, fragment)) {
    std::string name;
    try {
      FindLink(fragment, url, name);
      each(fragment, name, url);
    } catch (const ECountLimit&) {
      throw;  // not one fragment's failure: the whole page is refused
    } catch (const std::exception&) {
      // `name` may still be empty here if FindLink raised before setting it.
      out.Failed(name, url);
    }
  }
}

}  // namespace

bool ReadBooks(THtmlParse& page, const std::string& final_address, const std::string& site_root, TListSource source,
               const std::string& search_type, const TRecordOut& out) {
  std::string capture;
  // An author search that reports a count of "0" ends before any fragment is read. A search with
  // no count block goes on.
  if (source == lsSearch && search_type == "author" && page.FindPattern(kAuthorCount, capture) && capture == "0")
    return false;
  const char* pattern = source == lsLetter ? kLetterItem : source == lsSearch ? kSearchItem : kLatestItem;
  TCounter counter(kMaxBooksPerListing, "书目");
  ForEachFragment(page, pattern, final_address, out, [&](const std::string& fragment, const std::string& name,
                                                          std::string& url) {
    if (!Contains(url, "http://")) url = site_root + url;
    bool accept = false;
    switch (source) {
      case lsLatest:
        accept = true;
        break;
      case lsLetter:
        accept = Contains(fragment, "target=\"_blank\">") && !Contains(fragment, "]");
        break;
      case lsSearch:
        // A name search keeps only fragments with the red highlight. An author search drops
        // fragments containing "]".
        accept = search_type == "name" ? Contains(fragment, "<font color='red'>") : !Contains(fragment, "]");
        break;
    }
    // Rejected fragments are neither counted nor reported to Failed.
    if (!accept) return;
    counter.Add(1);
    out.Add(name, url);
  });
  return true;
}

int ReadPageCount(THtmlParse& page) {
  std::string capture;
  // A listing with no paging block has one page.
  if (!page.FindPattern(kPageCount, capture)) return 1;
  int v;
  if (!TryStrToInt(capture, v)) throw EConvertError("'" + capture + "' is not a valid integer value");
  return v;
}

void ReadChapters(THtmlParse& page, const std::string& page_url, const std::string& final_address,
                  const TRecordOut& out) {
  TCounter counter(kMaxChaptersPerBook, "章节");
  ForEachFragment(page, kChapterItem, final_address, out, [&](const std::string& fragment, const std::string& name,
                                                               std::string& url) {
    if (!Contains(fragment, "<span class=\"red\">")) return;
    // For example, ".../book/index.html" with the link "1.html" gives ".../book/1.html". Without
    // "index.html" the link stays as read.
    size_t at = page_url.find("index.html");
    if (at != std::string::npos) url = page_url.substr(0, at) + url;
    counter.Add(1);
    out.Add(name, url);
  });
}

void ReadPages(THtmlParse& page, const std::string& final_address, const std::string& site_root,
               const TRecordOut& out) {
  TCounter counter(kMaxPagesPerChapter, "页面");
  ForEachFragment(page, kPageList, final_address, out, [&](const std::string& fragment, const std::string&,
                                                            std::string&) {
    // Counted before the list is split: a list of millions is refused before
    // it takes the memory of millions of names.
    counter.Add(static_cast<size_t>(std::count(fragment.begin(), fragment.end(), ',')) + 1);
    std::vector<std::string> segments;
    SplitText(fragment, ",", segments);
    std::string folder, prefix;
    // The folder is searched from where the list ended, as the page lays them out.
    if (page.FindPattern(kPageFolder, folder)) prefix = site_root + "/" + folder;
    for (size_t i = 0; i < segments.size(); ++i) {
      // Removes the first two quote marks: "'a.jpg'" becomes "a.jpg".
      std::string s = ReplaceFirst(ReplaceFirst(segments[i], "'", ""), "'", "");
      // Labels are numbered from 1 in list order.
      out.Add(PageLabel(static_cast<int>(i) + 1), prefix + s);
    }
  });
}

std::string ReadPictureAddress(THtmlParse& page, const std::string& pattern) {
  std::string element, src;
  // A missing element and an element without src both give an empty address.
  if (!page.FindPattern(pattern, element)) return {};
  if (!FindSrc(element, src)) return {};
  return src;
}

}  // namespace siterules
