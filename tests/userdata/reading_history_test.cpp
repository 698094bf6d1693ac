// The history as the reader uses it: entries named by book and chapter, the page
// to go on at, a file of an older version kept byte for byte, and the log the
// viewer tells what is read. This file's narrow literals are GBK.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/folders.h"
#include "tempdir.h"
#include "userdata/history.h"
#include "userdata/readinglog.h"

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Written by an earlier version: two attributes, names without books, the
// entities, GBK bytes under a utf-8 declaration, CR LF.
const std::string kOlderFile =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<History>\r\n"
    "  <CTChaptersList ChaptersName=\"第1话\" ChaptersUrl=\"http://h/comic/1/1.html\"/>\r\n"
    "  <CTChaptersList ChaptersName=\"A&amp;B &lt;c&gt; &quot;q&quot; &apos;a&apos;\" ChaptersUrl=\"http://h/?a=1&amp;b=2\"/>\r\n"
    "  <CTChaptersList ChaptersName=\"第2话\" ChaptersUrl=\"http://h/comic/1/2.html\"/>\r\n"
    "</History>\r\n";

class ReadingHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.path()); }
  void TearDown() override { platform::SetProgramFolder(""); }
  std::string File() const { return dir_ / "MyHistory.xml"; }
  testsupport::TempDir dir_;
};

}  // namespace

TEST_F(ReadingHistoryTest, AnOlderFileLoadsUnchangedAndIsSavedBackByteForByte) {
  WriteFile(File(), kOlderFile);
  TCTHistory h(nullptr);
  h.LoadFromXml(File());
  ASSERT_EQ(h.FChapters->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(h.FChapters->Items(i)->LastPage, 1);
    EXPECT_EQ(h.FChapters->Items(i)->BookUrl, "");
  }
  h.SaveToXml(File());
  EXPECT_EQ(ReadFile(File()), kOlderFile);
}

// Different books' chapters of one name are two entries; a chapter already kept
// (by its address, under an older name, or by its name) is found again, keeps
// its name and learns its book.
TEST_F(ReadingHistoryTest, EntriesAreNamedByBookAndChapterAndFoundAgain) {
  WriteFile(File(), kOlderFile);
  TCTHistory h(nullptr);
  h.LoadFromXml(File());
  const int a = h.Record("龙之传说 1", "第1话", "http://h/comic/7/1.html", "http://h/comic/7/index.html");
  const int b = h.Record("少年传说 3", "第1话", "http://h/comic/9/1.html", "http://h/comic/9/index.html");
  ASSERT_EQ(a, 3);
  ASSERT_EQ(b, 4);
  EXPECT_EQ(h.FChapters->Items(a)->ChaptersName(), "龙之传说 1 第1话");
  EXPECT_EQ(h.FChapters->Items(b)->ChaptersName(), "少年传说 3 第1话");
  EXPECT_EQ(h.FChapters->Items(b)->BookName, "少年传说 3");
  EXPECT_EQ(h.FChapters->Items(b)->BookUrl, "http://h/comic/9/index.html");
  // The same chapter again: the same entry, also under another spelling of its book.
  EXPECT_EQ(h.Record("龙之传说 1", "第1话", "http://h/comic/7/1.html", "http://h/comic/7/index.html"), a);
  EXPECT_EQ(h.Record(" 龙之传说 1 ", "第1话", "http://h/other.html", ""), a);
  // An older entry found by its address keeps its name and learns its book.
  EXPECT_EQ(h.Record("书", "第2话", "http://h/comic/1/2.html", "http://h/comic/1/index.html"), 2);
  EXPECT_EQ(h.FChapters->Items(2)->ChaptersName(), "第2话");
  EXPECT_EQ(h.FChapters->Items(2)->BookUrl, "http://h/comic/1/index.html");
  // Without a book the chapter's name stands alone, and meets the older entry.
  EXPECT_EQ(h.Record("", "第1话", "http://h/elsewhere.html", ""), 0);
  EXPECT_EQ(h.FChapters->Count(), 5);
}

// The book and the page go after the name and address, only when there is
// something to say; whatever a file holds there reads back within range.
TEST_F(ReadingHistoryTest, BookAndPageAreWrittenOnlyWhenKnownAndReadBackWithinRange) {
  TCTHistory h(nullptr);
  const int i = h.Record("A&B", "第3话", "http://h/c/3.html", "http://h/c/index.html");
  h.FChapters->Items(i)->LastPage = 4;
  h.AddHistory("plain", "http://h/p.html");
  h.SaveToXml(File());
  EXPECT_EQ(ReadFile(File()),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<History>\r\n"
            "  <CTChaptersList ChaptersName=\"A&amp;B 第3话\" ChaptersUrl=\"http://h/c/3.html\" BookName=\"A&amp;B\""
            " BookUrl=\"http://h/c/index.html\" LastPage=\"4\"/>\r\n"
            "  <CTChaptersList ChaptersName=\"plain\" ChaptersUrl=\"http://h/p.html\"/>\r\n</History>\r\n");
  TCTHistory back(nullptr);
  back.LoadFromXml(File());
  ASSERT_EQ(back.FChapters->Count(), 2);
  EXPECT_EQ(back.FChapters->Items(0)->LastPage, 4);
  EXPECT_EQ(back.FChapters->Items(0)->BookName, "A&B");
  EXPECT_EQ(back.FChapters->Items(0)->BookUrl, "http://h/c/index.html");

  const std::pair<const char*, int> pages[] = {{"7", 7}, {"1", 1}, {"0", 1}, {"-3", 1}, {"abc", 1}, {"4x", 1},
                                               {" 5", 1}, {"99999999999", 1}, {"1000000", 1000000}, {"", 1}};
  std::string file = "<History>";
  for (size_t k = 0; k < std::size(pages); ++k)
    file += "<e ChaptersName=\"n" + std::to_string(k) + "\" lastpage=\"" + pages[k].first + "\"/>";
  WriteFile(File(), file + "</History>");
  TCTHistory odd(nullptr);
  odd.LoadFromXml(File());
  ASSERT_EQ(odd.FChapters->Count(), static_cast<int>(std::size(pages)));
  for (size_t k = 0; k < std::size(pages); ++k)
    EXPECT_EQ(odd.FChapters->Items(static_cast<int>(k))->LastPage, pages[k].second) << pages[k].first;
}

// The log: an opened chapter is recorded and saved at once and answers where to
// go on; pages read are kept in memory and saved when the reading ends, and
// only when something changed; the last page finishes a chapter.
TEST_F(ReadingHistoryTest, TheLogRecordsChaptersAndKeepsThePageReached) {
  TCTHistory h(nullptr);
  std::vector<std::string> failures;
  THistoryLog log(h, File(), [&](const std::string& m) { failures.push_back(m); });
  auto chapter = std::make_shared<TCTChaptersList>();
  chapter->Add("第1话", "http://h/c/1.html");
  TReading reading{chapter->Items(0), chapter, "书", "http://h/c/index.html", 0, nullptr};
  EXPECT_EQ(log.ChapterOpened(reading), 0);
  ASSERT_TRUE(reading.Entry);
  EXPECT_EQ(reading.Entry->ChaptersName(), "书 第1话");
  ASSERT_TRUE(Exists(File()));
  const std::string opened = ReadFile(File());

  log.PageRead(reading, 3, 20);
  EXPECT_EQ(reading.Entry->LastPage, 4);
  EXPECT_EQ(ReadFile(File()), opened);  // a turn never writes
  log.ReadingEnded();
  EXPECT_NE(ReadFile(File()).find("LastPage=\"4\""), std::string::npos);

  // Opened again it goes on at page 4; nothing read since: nothing written.
  TReading again{chapter->Items(0), chapter, "书", "http://h/c/index.html", 0, nullptr};
  EXPECT_EQ(log.ChapterOpened(again), 3);
  EXPECT_EQ(again.Entry, reading.Entry);
  std::filesystem::remove(File());
  log.PageRead(again, 3, 20);
  log.ReadingEnded();
  EXPECT_FALSE(Exists(File()));

  // The last page finishes it: it starts again at the first.
  log.PageRead(again, 19, 20);
  EXPECT_EQ(again.Entry->LastPage, 1);
  log.ReadingEnded();
  EXPECT_EQ(ReadFile(File()).find("LastPage"), std::string::npos);
  // Nonsense from the viewer changes nothing.
  log.PageRead(again, 25, 20);
  log.PageRead(again, -1, 20);
  EXPECT_EQ(again.Entry->LastPage, 1);

  // A file that cannot be written is told, and the next end tries again.
  std::filesystem::remove(File());
  std::filesystem::create_directory(File());
  log.PageRead(again, 5, 20);
  log.ReadingEnded();
  EXPECT_EQ(failures.size(), 1u);
  std::filesystem::remove(File());
  log.ReadingEnded();
  EXPECT_NE(ReadFile(File()).find("LastPage=\"6\""), std::string::npos);
  EXPECT_EQ(failures.size(), 1u);
}
