// The new-chapter marks of the favourites: the file as the store writes it
// without them, with them, and what an older reader makes of it.
#include <gtest/gtest.h>

#include "tempdir.h"
#include "userdata/chaptermarks.h"
#include "userdata/favorites.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::vector<TChapterRef> Chapters(const std::string& root, std::initializer_list<int> numbers) {
  std::vector<TChapterRef> out;
  for (int n : numbers) out.push_back({"第" + std::to_string(n) + "话", root + "/comic/9/" + std::to_string(n) + ".html"});
  return out;
}

}  // namespace

TEST(ChapterMarks, NewIsWhatWasNotSeenUntilSeen) {
  const std::string site = "http://127.0.0.1:1";
  TChapterMarks m = TChapterMarks::First(Chapters(site, {1, 2, 3}));
  EXPECT_EQ(m.NewCount(), 0);
  // The site moved to another host and port: the same chapters.
  m.Update(Chapters("http://mirror.example:8080", {1, 2, 3}));
  EXPECT_EQ(m.NewCount(), 0);
  // A newest-first list: the newest new chapter goes by the numbers.
  m.Update(Chapters(site, {5, 4, 3, 2, 1}));
  EXPECT_EQ(m.NewCount(), 2);
  EXPECT_EQ(m.Newest(), "第5话");
  EXPECT_TRUE(m.IsNew(site + "/comic/9/4.html"));
  // A new chapter the site took down is no longer new; one more joins.
  m.Update(Chapters(site, {1, 2, 3, 4, 6}));
  EXPECT_EQ(m.NewCount(), 2);
  EXPECT_EQ(m.Newest(), "第6话");
  EXPECT_FALSE(m.IsNew(site + "/comic/9/5.html"));
  // Kept and read back.
  auto back = TChapterMarks::FromAttributes(m.KnownText(), m.NewText(), m.Newest());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->NewCount(), 2);
  EXPECT_TRUE(back->IsNew(site + "/comic/9/6.html"));
  back->Seen(Chapters(site, {7}));  // the book opened, listing one more
  EXPECT_EQ(back->NewCount(), 0);
  back->Update(Chapters(site, {1, 2, 3, 4, 6, 7}));
  EXPECT_EQ(back->NewCount(), 0);
}

TEST(ChapterMarks, ValuesNotOfTheFormWrittenMeanNeverChecked) {
  const char* const known[] = {"", "0123456", "0123456g", "ABCDEF01"};
  for (const char* k : known) EXPECT_FALSE(TChapterMarks::FromAttributes(k, "", "")) << k;
  EXPECT_FALSE(TChapterMarks::FromAttributes("01234567", "xyz", ""));
  // A new chapter that is not among the known ones is dropped with its name.
  auto m = TChapterMarks::FromAttributes("01234567", "89abcdef", "第9话");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->NewCount(), 0);
  EXPECT_EQ(m->Newest(), "");
}

TEST(FavoritesMarks, AFileNeverCheckedStaysByteForByte) {
  TempDir dir;
  // As the store has always written it: three attributes, entities, CR LF.
  const std::string bytes =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Favorites>\r\n"
      "  <CTBookList BookName=\"龙之传说 1\" BookAuthor=\"\" BookUrl=\"http://h/comic/1/index.html\"/>\r\n"
      "  <CTBookList BookName=\"A&amp;B &quot;x&quot;\" BookAuthor=\"鸟山明\" BookUrl=\"http://h/comic/2/\"/>\r\n"
      "</Favorites>\r\n";
  WriteFile(dir / "MyFavorites.xml", bytes);
  TCTFavoritesList store(nullptr);
  store.LoadFromXml(dir / "MyFavorites.xml");
  store.SaveToXml(dir / "MyFavorites.xml");
  EXPECT_EQ(ReadFile(dir / "MyFavorites.xml"), bytes);
  // Seeing a book never checked changes nothing either.
  EXPECT_FALSE(store.MarkSeen(0));
  store.SaveToXml(dir / "MyFavorites.xml");
  EXPECT_EQ(ReadFile(dir / "MyFavorites.xml"), bytes);
}

TEST(FavoritesMarks, ACheckedFileKeepsItsMarksAndReadsAsBeforeWithoutThem) {
  TempDir dir;
  const std::string file = dir / "MyFavorites.xml";
  TCTFavoritesList store(nullptr);
  store.AddFavorite("甲", "http://h/comic/1/index.html", "");
  store.AddFavorite("乙", "http://h/comic/2/index.html", "作者");
  store.Checked("http://h/comic/2/index.html", Chapters("http://h", {1, 2}));
  store.Checked("http://h/comic/2/index.html", Chapters("http://h", {1, 2, 3}));
  store.SaveToXml(file);
  const std::string bytes = ReadFile(file);
  // The unchecked favourite's line is as before; the checked one has more after.
  EXPECT_NE(bytes.find("  <CTBookList BookName=\"甲\" BookAuthor=\"\" BookUrl=\"http://h/comic/1/index.html\"/>\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("BookUrl=\"http://h/comic/2/index.html\" ChaptersKnown=\""), std::string::npos);
  EXPECT_NE(bytes.find("NewestChapter=\"第3话\"/>\r\n"), std::string::npos);

  // The reader as it always was: the three attributes, the rest ignored.
  StoreRead old = ParseStoreXml(bytes, "Favorites", {"BookName", "BookAuthor", "BookUrl"});
  ASSERT_EQ(old.status, StoreRead::Read);
  EXPECT_EQ(old.rows, (std::vector<std::vector<std::string>>{{"甲", "", "http://h/comic/1/index.html"},
                                                            {"乙", "作者", "http://h/comic/2/index.html"}}));

  TCTFavoritesList again(nullptr);
  again.LoadFromXml(file);
  EXPECT_FALSE(again.WasChecked(0));
  EXPECT_EQ(again.News(1).NewCount, 1);
  EXPECT_EQ(again.News(1).Newest, "第3话");
  again.SaveToXml(file);
  EXPECT_EQ(ReadFile(file), bytes);
  // Seen: the new mark goes, and with it its two attributes.
  EXPECT_TRUE(again.MarkSeen(1));
  again.SaveToXml(file);
  EXPECT_EQ(ReadFile(file).find("ChaptersNew"), std::string::npos);
  EXPECT_NE(ReadFile(file).find("ChaptersKnown"), std::string::npos);
}
