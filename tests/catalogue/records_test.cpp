/*
 * Tests of the catalogue record lists (books, chapters and page images): indexing, name lookup,
 * deletion, setters, filling of view interfaces, the add log, guarded concurrent adds and how long
 * held records live. Rows and Entries stand in for the list-view and entry views. They record what
 * a list writes into them and count the update brackets around each fill. A later test can then
 * compare the recorded text with the rows expected.
 */
#include "catalogue/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/folders.h"
#include "tempdir.h"

namespace {

// Each AddRow is recorded as "caption|image|sub|...". The check inside AddRow requires every row
// to be added within exactly one BeginUpdate/EndUpdate pair.
struct Rows : IListRows {
  std::vector<std::string> lines;
  int updates = 0, depth = 0;
  void BeginUpdate() override { ++depth; }
  void EndUpdate() override { --depth, ++updates; }
  void Clear() override { lines.clear(); }
  void AddRow(const std::string& caption, int image, const std::vector<std::string>& subs) override {
    EXPECT_EQ(depth, 1);
    std::string l = caption + "|" + std::to_string(image);
    for (const auto& s : subs) l += "|" + s;
    lines.push_back(l);
  }
};

struct Entries : IEntries {
  // The stale "old" item shows that a fill clears the entries before adding.
  std::vector<std::string> items{"old"};
  int updates = 0;
  void BeginUpdate() override {}
  void EndUpdate() override { ++updates; }
  void Clear() override { items.clear(); }
  void Add(const std::string& t) override { items.push_back(t); }
};

}  // namespace

TEST(TCTBooksList, ItemsIndexOfNameAndDelete) {
  TCTBooksList books;
  books.Add("A", "http://h/a/");
  books.Add("B", "http://h/b/");
  books.Add(" C", "");  // a stored name with a leading blank
  // Items answers nullptr, not an exception, for an index outside 0..Count()-1; with three books,
  // -1 and 3 are both out.
  EXPECT_EQ(books.Items(-1), nullptr);
  EXPECT_EQ(books.Items(3), nullptr);
  ASSERT_NE(books.Items(2), nullptr);
  EXPECT_EQ(books.Items(2)->BookUrl(), "");
  EXPECT_EQ(books.Items(0)->Owner, &books);
  // The argument is trimmed of blanks and tabs, so "  B \t" becomes "B" and matches index 1.
  EXPECT_EQ(books.IndexOfName("  B \t"), 1);
  EXPECT_EQ(books.IndexOfName(" C"), -1);  // only the argument is trimmed
  EXPECT_EQ(books.IndexOfName("b"), -1);    // case-sensitive
  // An out-of-range Delete throws EListError and removes nothing, so the count stays 3.
  EXPECT_THROW(books.Delete(5), EListError);
  EXPECT_EQ(books.Count(), 3);
  books.Delete(0);
  EXPECT_EQ(books.Items(0)->BookName(), "B");
}

TEST(TCTBooksList, SettersKeepOldTextForEmpty) {
  TCTBooksList books;
  books.Add("A", "u");
  auto b = books.Items(0);
  // An empty name is ignored and "A" is kept, while the non-empty URL "v" replaces "u".
  b->SetBookName("");
  b->SetBookUrl("v");
  EXPECT_EQ(b->BookName(), "A");
  EXPECT_EQ(b->BookUrl(), "v");
}

TEST(TCTBooksList, Fills) {
  TCTBooksList books;
  books.Add("A", "ua");
  books.Items(0)->BookAuthor = "me";
  Rows rows;
  books.FillListView(rows);
  // A book row is caption "A", image 1, then the URL and the author as sub-items.
  EXPECT_EQ(rows.lines, (std::vector<std::string>{"A|1|ua|me"}));
  EXPECT_EQ(books.View, &rows);
  EXPECT_EQ(rows.updates, 1);

  struct Case {
    int count;
    std::vector<std::string> entries;
  } cases[] = {{0, {"第1页"}}, {3, {"第1页", "第2页", "第3页"}}, {-2, {}}};
  for (const Case& c : cases) {
    Entries e;
    TCTBooksList::FillPageNumbers(e, c.count);
    EXPECT_EQ(e.items, c.entries) << c.count;
    EXPECT_EQ(e.updates, 1);
  }
  TCTChaptersList chapters;
  chapters.Add("第1话", "http://h/c/1/");
  chapters.FillListView(rows);
  // Rows is reused here, so the chapter fill must have cleared the book row; a chapter row carries
  // only its URL as a sub-item.
  EXPECT_EQ(rows.lines, (std::vector<std::string>{"第1话|1|http://h/c/1/"}));
}

TEST(TCTImagesList, AddLogsTheLabelAndAddress) {
  testsupport::TempDir dir;
  // The add log is written under the program folder's "log" directory; pointing that at a temp dir
  // lets the test read it back.
  platform::SetProgramFolder(dir.path());
  TCTImagesList pages;
  pages.Add("第1页", "http://h/p/1.html");
  Entries e;
  pages.FillPageNames(e);
  EXPECT_EQ(e.items, (std::vector<std::string>{"第1页"}));
  EXPECT_EQ(pages.View, &e);
  std::string log;
  for (auto& f : std::filesystem::directory_iterator(dir / "log")) log = testsupport::ReadFile(f.path());
  EXPECT_NE(log.find("]:第1页:http://h/p/1.html\r\n"), std::string::npos) << log;
  platform::SetProgramFolder("");
}

TEST(Catalogue, ClearingFreesAllLevelsAndAddsAreGuarded) {
  // LeakSanitizer fails the run if any level is left behind.
  TCTBooksList books;
  auto add = [&] {
    for (int i = 0; i < 200; ++i) books.Add("b" + std::to_string(i), "u");
  };
  // Two writers add 200 books each while this thread reads the last item. Count()-1 is -1 before
  // any add, which Items answers with nullptr.
  std::thread writer(add), second(add);
  for (int i = 0; i < 200; ++i) books.Items(books.Count() - 1);
  writer.join();
  second.join();
  EXPECT_EQ(books.Count(), 400);  // no add lost to a race
  auto* chapters = books.Items(0)->Chapters().get();
  chapters->Add("c", "u");
  chapters->Items(0)->Images->Add("第1页", "p");
  // Clearing the books must free each book's chapters and each chapter's images too.
  books.Clear();
  EXPECT_EQ(books.Count(), 0);
}

// A record taken from a list stays whole while it is held, whatever happens to
// the list (ASan fails the run on a freed record), and a book's chapters are
// replaced, never emptied, under whoever reads them.
TEST(Catalogue, HeldRecordsOutliveClearDeleteAndReplacement) {
  auto books = std::make_shared<TCTBooksList>();
  books->Add("A", "ua");
  books->Add("B", "ub");
  auto a = books->Items(0), b = books->Items(1);
  auto chapters = a->Chapters();
  chapters->Add("c1", "u1");
  auto chapter = chapters->Items(0);
  // Deleting B leaves A at index 0 as the very same shared record.
  books->Delete(1);
  ASSERT_EQ(books->Count(), 1);
  EXPECT_EQ(books->Items(0), a);
  books->Clear();
  // With the list cleared and dropped, only a, b and chapter keep their records alive.
  books.reset();
  EXPECT_EQ(a->BookName(), "A");
  EXPECT_EQ(b->BookUrl(), "ub");
  EXPECT_EQ(chapter->ChaptersName(), "c1");

  auto fresh = std::make_shared<TCTChaptersList>();
  fresh->Add("c2", "u2");
  // SetChapters swaps in the new list object; the list fetched earlier into `chapters` is not
  // emptied.
  a->SetChapters(fresh);
  EXPECT_EQ(a->Chapters(), fresh);
  ASSERT_EQ(chapters->Count(), 1);  // the list held before is left as it was
  EXPECT_EQ(chapters->Items(0)->ChaptersName(), "c1");
}
