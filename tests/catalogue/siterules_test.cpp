// The site page rules on small fixture pages: through the worker over real
// sockets, and alone over page text.
#include <gtest/gtest.h>

#include <map>

#include "catalogue/shared.h"
#include "catalogue/siteclient.h"
#include "catalogue/siterules.h"
#include "catalogue/worker.h"
#include "common/exception.h"
#include "rawserver.h"

using testsupport::RawConnection;
using testsupport::RawServer;

namespace {

// Reinterprets a char8_t literal as std::string, so the fixture text keeps its UTF-8 bytes
// unchanged.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Serves fixture pages by request target; anything else is a 404.
class FixtureSite {
 public:
  // Bodies are looked up by the exact request target, path and query together. A miss answers 404
  // with an empty body, and a hit answers 200 with Content-Length equal to the body's byte size.
  explicit FixtureSite(std::map<std::string, std::string> pages)
      : pages_(std::move(pages)), server_([this](RawConnection& c) {
          auto it = pages_.find(c.Target());
          if (it == pages_.end()) {
            c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
          }
          c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                 std::to_string(it->second.size()) + "\r\n\r\n" + it->second);
        }) {}
  // The server URL with an empty path; tests append fixture paths to it, so relative links resolve
  // against this root.
  std::string Root() const { return server_.Url(""); }

 private:
  std::map<std::string, std::string> pages_;
  RawServer server_;
};

struct Listing {
  bool result;
  std::vector<std::string> rows;  // name|url (GBK)
  int page_count;
};

// Runs one listing job synchronously on the calling thread through RunJob, into a fresh books
// list. It then flattens each book to "name|url" and takes the page count the worker read.
Listing RunListing(const std::string& root, int source, const std::string& key, const std::string& type) {
  TMyCartoonThread worker(root, true);
  auto books = std::make_shared<TCTBooksList>();
  TCartoonJob job;
  job.ListSource = static_cast<TListSource>(source);
  job.SearchKey = key;
  job.SearchType = type;
  worker.RunJob(ListingRequest(job, books));
  Listing out{true, {}, worker.PageCount};
  for (int i = 0; i < books->Count(); ++i) out.rows.push_back(books->Items(i)->BookName() + "|" + books->Items(i)->BookUrl());
  return out;
}

// The indentation that each line of the letter-index fixture begins with before its link.
const std::string kLetter = std::string(16, ' ') + "\t";

}  // namespace

TEST(SiteRules, LetterIndexSkipsBracketsAndReadsThePageCount) {
  // Of the four links, "[C]" is skipped as a bracketed letter and the link without target="_blank"
  // is skipped. The relative link is joined to the root and the absolute one is kept as is.
  FixtureSite site({{"/folder/folderList2.jsp?letter=C&demo=3&page=1",
                     kLetter + "<a href=\"/x\" target=\"_blank\">[C]</a>\r\n" +
                         kLetter + "<a href=\"/comic/1/index.html\" target=\"_blank\">" + U8(u8"漫画") + "</a>\r\n" +
                         kLetter + "<a href=\"http://other/b/\" target=\"_blank\">B</a>\r\n" +
                         kLetter + "<a href=\"/no-target\">skipped</a>\r\n" +
                         "<div class=\"paging center\">[" + U8(u8"共") + "12" + U8(u8"页") + "]</div>"}});
  // Source 1 is the letter index; its first-page URL matches the fixture key above.
  Listing l = RunListing(site.Root(), 1, "C", "name");
  EXPECT_EQ(l.rows, (std::vector<std::string>{"漫画|" + site.Root() + "/comic/1/index.html", "B|http://other/b/"}));
  // The page count comes from the "[共12页]" paging block.
  EXPECT_EQ(l.page_count, 12);
}

TEST(SiteRules, LatestBooksKeepThePreviousAddressForAFragmentWithoutLink) {
  const std::string item = "<span class=\"allfloatleft\"> ";
  // The first fragment has no link, so its URL falls back to the root. The third has a link-less
  // name, so it reuses the address of the previous fragment, "/comic/1/index.html".
  FixtureSite site({{"/", item + "no link at all</a>\r\n" + item + "<a href=\"/comic/1/index.html\">One</a>\r\n" +
                              item + "<b>Two</b></a>\r\n"}});
  Listing l = RunListing(site.Root(), 0, "", "name");
  EXPECT_EQ(l.rows, (std::vector<std::string>{"|" + site.Root(), "One|" + site.Root() + "/comic/1/index.html",
                                              "|" + site.Root() + "/comic/1/index.html"}));
  // With no paging block the count stays at 1.
  EXPECT_EQ(l.page_count, 1);  // no page-count block
}

TEST(SiteRules, AuthorCountZeroStopsAndThreeReadsOn) {
  // The indentation the search-result rule expects before each result link.
  const std::string lead = "    \t" + std::string(11, ' ') + "\t\t\t";
  auto count = [](const char* n) {
    return U8(u8"搜到 <strong class=\"red\">") + n + U8(u8"</strong> 部相关漫画</div>\r\n");
  };
  const std::string item = lead + "<a href=\"/comic/5/index.html\" target=\"_blank\">Five</a>\r\n";
  // Search keys are sent percent-encoded byte by byte, so "A" appears as "%41" in the target.
  FixtureSite site({{"/Result?searchstr=%41&searchtype=author", item + count("0") + item},
                    {"/Result?searchstr=%42&searchtype=author", item + count("3") + item},
                    {"/Result?searchstr=%43&searchtype=name",
                     lead + "<a href=\"/c/1/\"><font color='red'>C</font>at</a>\r\n" + lead + "<a href=\"/c/2/\">Cow</a>"}});
  // An author search whose count line says 0 gives no rows, even though a link follows it.
  EXPECT_TRUE(RunListing(site.Root(), 2, "A", "author").rows.empty());
  Listing three = RunListing(site.Root(), 2, "B", "author");
  // With a count of 3, the link before the count line is not read; only the one after it is.
  EXPECT_EQ(three.rows.size(), 1u);  // only the item behind the count
  Listing name = RunListing(site.Root(), 2, "C", "name");
  // A name search keeps only links whose name carries the red font mark, with the markup removed
  // ("Cat"). "Cow" has no mark and is dropped.
  EXPECT_EQ(name.rows, (std::vector<std::string>{"Cat|" + site.Root() + "/c/1/"}));
}

TEST(SiteRules, ChaptersJoinAtIndexHtml) {
  // Only the link whose name sits in a red span is a chapter; the second link is ignored.
  const std::string item = std::string(8, '\t') + "<a href=\"12.html\"><span class=\"red\">Ch</span></a>\r\n" +
                           std::string(8, '\t') + "<a href=\"13.html\">no red span</a>\r\n";
  // Both book pages serve the same body: one book URL ends in "index.html" and the other in a
  // slash.
  FixtureSite site({{"/book/7/index.html", item}, {"/book/8/", item}});
  TMyCartoonThread worker(site.Root(), true);
  auto books = std::make_shared<TCTBooksList>();
  books->Add("a", site.Root() + "/book/7/index.html");
  books->Add("b", site.Root() + "/book/8/");
  // Fetches the chapters of the book at index 0, then index 1, each into that book's own chapters
  // list.
  worker.RunJob(ChaptersRequest({}, books, 0));
  worker.RunJob(ChaptersRequest({}, books, 1));
  ASSERT_EQ(books->Items(0)->Chapters()->Count(), 1);
  // A relative chapter link is joined to the folder of a book URL ending in "index.html"; under
  // "/book/8/" it stays relative.
  EXPECT_EQ(books->Items(0)->Chapters()->Items(0)->ChaptersUrl(), site.Root() + "/book/7/12.html");
  EXPECT_EQ(books->Items(1)->Chapters()->Items(0)->ChaptersUrl(), "12.html");
}

TEST(SiteRules, PageListWithItsFolder) {
  // The page list comes from the pictree array, and the hidden thePath input gives the folder the
  // page files sit in.
  FixtureSite site(std::map<std::string, std::string>{{"/c/1.html", "var pictree = ['a.html', 'b.html'];\r\n"
                                  "<input type=\"hidden\" name=\"thePath\" id=\"thePath\" value=\"x/y/\" />"}});
  TMyCartoonThread worker(site.Root(), true);
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("c", site.Root() + "/c/1.html");
  // GetImagesList writes the pages into a record of the current chapters list, so that list is set
  // first.
  SetCurrentChaptersList(chapters);
  ASSERT_TRUE(worker.GetImagesList(site.Root() + "/c/1.html"));
  auto pages = chapters->Items(0)->Images;
  ASSERT_EQ(pages->Count(), 2);
  // Page names are generated as 第N页 with N counting from 1; the URL is root, thePath, then the
  // file name.
  EXPECT_EQ(pages->Items(0)->ImageName(), "第1页");
  EXPECT_EQ(pages->Items(1)->ImageName(), "第2页");
  EXPECT_EQ(pages->Items(1)->ImageUrl(), site.Root() + "/x/y/b.html");
}

TEST(SiteRules, PageCountThatIsNotANumberFailsTheListingAfterItsBooks) {
  // The paging block holds "x" where the page count should be.
  FixtureSite site({{"/", "<span class=\"allfloatleft\"> <a href=\"/b/\">B</a>\r\n<div class=\"paging center\">[" +
                              U8(u8"共") + "x" + U8(u8"页") + "]"}});
  TMyCartoonThread worker(site.Root(), true);
  auto books = std::make_shared<TCTBooksList>();
  // GetLatestList adds to the current books list, so the test can see the book added before the
  // failure.
  SetCurrentBooksList(books);
  // The failed page-count conversion escapes as EConvertError, and the book already added stays in
  // the list.
  EXPECT_THROW(worker.GetLatestList(), EConvertError);
  EXPECT_EQ(books->Count(), 1);
}

TEST(SiteRules, EncodeSearchKey) {
  // Every byte is encoded, ASCII letters included, as "%" plus two uppercase hex digits. "漫画" is
  // six UTF-8 bytes, so it gives six escapes; an empty key gives an empty string.
  EXPECT_EQ(TMyCartoonThread::EncodeSearchKey("A b"), "%41%20%62");
  EXPECT_EQ(TMyCartoonThread::EncodeSearchKey("abc"), "%61%62%63");
  EXPECT_EQ(TMyCartoonThread::EncodeSearchKey("漫画"), "%E6%BC%AB%E7%94%BB");
  EXPECT_EQ(TMyCartoonThread::EncodeSearchKey(""), "");
  TMyCartoonThread w("http://h/", true);
  // The letter URL always carries its page, page 1 included.
  EXPECT_EQ(w.LetterUrl("C", 2), "http://h/folder/folderList2.jsp?letter=C&demo=3&page=2");
}

// Every listing the site pages is asked for by its page; the first page of the
// latest books and of a search keeps the address it always had.
TEST(SiteRules, ListingAddressesByPage) {
  // The latest books on page 1 use the bare root, while later pages add "?page=N". Letter URLs
  // always name the page, and a search adds "&page=N" only from page 2.
  const struct {
    TListSource source;
    const char* key;
    const char* type;
    int page;
    const char* url;
  } cases[] = {
      {lsLatest, "", "", 1, "http://h"},
      {lsLatest, "", "", 3, "http://h/?page=3"},
      {lsLetter, "C", "", 1, "http://h/folder/folderList2.jsp?letter=C&demo=3&page=1"},
      {lsSearch, "ab", "name", 1, "http://h/Result?searchstr=%61%62&searchtype=name"},
      {lsSearch, "ab", "author", 2, "http://h/Result?searchstr=%61%62&searchtype=author&page=2"},
  };
  // The root is given without a trailing slash; the latest page-1 URL is exactly that root.
  TSiteClient site("http://h");
  for (const auto& c : cases) {
    TCartoonJob job;
    job.ListSource = c.source;
    job.SearchKey = c.key;
    job.SearchType = c.type;
    job.PageIndex = c.page;
    EXPECT_EQ(site.ListingUrl(job), c.url);
  }
}

// The rules alone, over fixture page text: no sockets, no lists.
namespace {

struct RulePage {
  const char* name;
  std::string text;  // UTF-8, prepared as the page client prepares it
  // Each rule runs against the prepared page and returns its own result as text, which is compared
  // with `result`.
  std::function<std::string(THtmlParse&, const siterules::TRecordOut&)> rule;  // answers its own result
  // Records as the test's TRecordOut writes them: added ones as "name|url", failed ones with a
  // leading "!".
  std::vector<std::string> records;  // name|url, and "!name|url" for a failed fragment
  std::string result;
};

class SiteRulePages : public ::testing::TestWithParam<RulePage> {};

TEST_P(SiteRulePages, FindTheRecords) {
  const RulePage& p = GetParam();
  THtmlParse page;
  page.Buffer = p.text;
  // Converts the raw buffer from the named charset the same way the page client does, before any
  // rule reads it.
  page.PrepareText("utf-8");
  std::vector<std::string> got;
  // The first callback adds a record and the second reports a fragment that could not be added. A
  // record named "raise" throws, so the rule must catch the throw, report that fragment with its
  // address and go on with the next one.
  siterules::TRecordOut out{[&](const std::string& n, const std::string& u) {
                              if (n == "raise") throw Exception("no list");
                              got.push_back(n + "|" + u);
                            },
                            [&](const std::string& n, const std::string& u) { got.push_back("!" + n + "|" + u); }};
  EXPECT_EQ(p.rule(page, out), p.result);
  EXPECT_EQ(got, p.records);
}

std::string Books(THtmlParse& page, const siterules::TRecordOut& out, TListSource source, const char* type) {
  if (!siterules::ReadBooks(page, "http://h/", "http://h", source, type, out)) return "none";
  return std::to_string(siterules::ReadPageCount(page));
}

const std::string kSearchLead = "    \t" + std::string(11, ' ') + "\t\t\t";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SiteRulePages,
    ::testing::Values(
        RulePage{"LatestJoinsRelativeLinksToTheRoot",
                 "<span class=\"allfloatleft\"> <a href=\"/comic/1/index.html\">One</a>\r\n"
                 "<span class=\"allfloatleft\"> <a href=\"http://x/2/\">Two</a>\r\n"
                 "<div class=\"paging center\">[" + U8(u8"共") + "7" + U8(u8"页") + "]</div>",
                 [](THtmlParse& p, const siterules::TRecordOut& o) { return Books(p, o, lsLatest, "name"); },
                 {"One|http://h/comic/1/index.html", "Two|http://x/2/"}, "7"},
        RulePage{"AFragmentThatCannotBeAddedIsReportedWithItsAddress",
                 "<span class=\"allfloatleft\"> <a href=\"/r/\">raise</a>\r\n"
                 "<span class=\"allfloatleft\"> <a href=\"/ok/\">ok</a>\r\n",
                 [](THtmlParse& p, const siterules::TRecordOut& o) { return Books(p, o, lsLatest, "name"); },
                 {"!raise|http://h/r/", "ok|http://h/ok/"}, "1"},
        RulePage{"AuthorSearchWithoutBooks",
                 kSearchLead + "<a href=\"/c/\">Five</a>\r\n" + U8(u8"搜到 <strong class=\"red\">0</strong> 部相关漫画</div>"),
                 [](THtmlParse& p, const siterules::TRecordOut& o) { return Books(p, o, lsSearch, "author"); },
                 {}, "none"},
        RulePage{"NameSearchKeepsOnlyMarkedNames",
                 kSearchLead + "<a href=\"/c/1/\"><font color='red'>C</font>at</a>\r\n" + kSearchLead + "<a href=\"/c/2/\">Cow</a>",
                 [](THtmlParse& p, const siterules::TRecordOut& o) { return Books(p, o, lsSearch, "name"); },
                 {"Cat|http://h/c/1/"}, "1"},
        RulePage{"ChaptersOfABookPage",
                 std::string(8, '\t') + "<a href=\"12.html\"><span class=\"red\">Ch</span></a>\r\n",
                 [](THtmlParse& p, const siterules::TRecordOut& o) {
                   siterules::ReadChapters(p, "http://h/b/index.html", "http://h/b/index.html", o);
                   return std::string();
                 },
                 {"Ch|http://h/b/12.html"}, ""},
        RulePage{"PagesWithoutAFolder",
                 "var pictree = ['a.html','b.html'];",
                 [](THtmlParse& p, const siterules::TRecordOut& o) {
                   // Without a thePath input the page file names are kept relative, exactly as the
                   // array lists them.
                   siterules::ReadPages(p, "http://h/c/1.html", "http://h", o);
                   return std::string();
                 },
                 {"第1页|a.html", "第2页|b.html"}, ""},
        RulePage{"PictureAddress",
                 "<div class=\"center comicpic\"><img src=\"http://h/p/1.jpg\" /></div>",
                 [](THtmlParse& p, const siterules::TRecordOut&) { return siterules::ReadPictureAddress(p); },
                 {}, "http://h/p/1.jpg"},
        RulePage{"NoPicture", "<div class=\"center comicpic\">none</div>",
                 [](THtmlParse& p, const siterules::TRecordOut&) { return siterules::ReadPictureAddress(p); },
                 {}, ""}),
    [](const ::testing::TestParamInfo<RulePage>& info) { return std::string(info.param.name); });

}  // namespace
