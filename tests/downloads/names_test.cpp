// File names made from the site's book and chapter names, and the parts of the
// format a CBZ's description and a part's page list keep.
#include <gtest/gtest.h>

#include "downloads/comicinfo.h"
#include "downloads/partarchive.h"
#include "downloads/picturekind.h"
#include "downloads/safename.h"
#include "platform/codepage.h"

using namespace downloads;

// Inputs are GBK. For example, "../../etc" has its separators replaced to give ".._.._etc", then
// its leading dots dropped to give "_.._etc".
TEST(SafeFileName, EveryNameIsOneSafeName) {
  struct Case {
    std::string in, out;
    const char* why;
  } cases[] = {
      {"第1话", "第1话", "a plain name stays"},
      {"a/b\\c", "a_b_c", "no folder separators"},
      {"../../etc", "_.._etc", "no way out of the folder"},
      {"..隐藏", "隐藏", "no leading dots"},
      {" .名. ", "名", "no leading or trailing blanks and dots"},
      {"a\tb\x01" "c", "a b c", "control bytes become blanks"},
      {"问?<星>*:\"|", "问__星_____", "what other systems refuse"},
      {"CON", "_CON", "a device name of Windows"},
      {"con.txt", "_con.txt", "with an extension too"},
      {"", "_", "never empty"},
      {"...", "_", "nor only dots"},
      {"\x81\x5C", "\x81\x5C", "a GBK character whose trail byte is a backslash stays whole"},
      {"a\xFF" "b", "ab", "a byte of no character goes"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.why;
}

// 200 copies of 话 exceed kMaxNameBytes in UTF-8, where each is 3 bytes, so the cut lands within
// one character of the limit. Converting back must give the same GBK text, which shows no
// character was split.
TEST(SafeFileName, LongNamesAreCutAtACharacter) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "话";
  const std::string safe = SafeFileName(name);
  const std::string utf8 = platform::GbkToUtf8(safe);
  EXPECT_LE(utf8.size(), kMaxNameBytes);
  EXPECT_GT(utf8.size(), kMaxNameBytes - 3);
  EXPECT_EQ(platform::Utf8ToGbk(utf8), safe) << "whole characters only";
}

// The predicate says whether a name is taken. Numbers count up from " (2)" to the first free one,
// and a free name comes back unchanged.
TEST(SafeFileName, TheSameNameTwiceGetsANumber) {
  std::set<std::string> taken = {"第1话", "第1话 (2)"};
  EXPECT_EQ(UniqueName("第1话", [&](const std::string& n) { return taken.count(n) > 0; }), "第1话 (3)");
  EXPECT_EQ(UniqueName("第2话", [&](const std::string& n) { return taken.count(n) > 0; }), "第2话");
}

// The type comes from the leading signature bytes, so an HTML error page or an empty body gives
// "".
TEST(PictureKind, ByTheBytesNotTheAddress) {
  EXPECT_EQ(PictureExtension(std::string("\xFF\xD8\xFF\xE0rest", 8)), "jpg");
  EXPECT_EQ(PictureExtension(std::string("\x89PNG\r\n\x1A\n....", 12)), "png");
  EXPECT_EQ(PictureExtension("GIF89a..."), "gif");
  EXPECT_EQ(PictureExtension(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "webp");
  EXPECT_EQ(PictureExtension("<html>503</html>"), "");
  EXPECT_EQ(PictureExtension(""), "");
}

TEST(ComicInfo, NumberWhereTheNameGivesOne) {
  // The number before 话 is taken: Chinese numerals become digits, the last one wins after a
  // volume, and a decimal part is kept. A name with none gives "".
  EXPECT_EQ(ChapterNumber("第12话"), "12");
  EXPECT_EQ(ChapterNumber("第十二话"), "12");
  EXPECT_EQ(ChapterNumber("第3卷第7话"), "7");
  EXPECT_EQ(ChapterNumber("第12.5话"), "12.5");
  EXPECT_EQ(ChapterNumber("番外篇"), "");

  // Characters that XML escapes in the series and in the address must read back unchanged.
  const std::string xml = ComicInfoXml({"书<&>", "第3话", "http://127.0.0.1/c?a=1&b=2", 37});
  EXPECT_NE(xml.find("<Number>3</Number>"), std::string::npos);
  EXPECT_NE(xml.find("<PageCount>37</PageCount>"), std::string::npos);
  TComicInfo back;
  ASSERT_TRUE(ParseComicInfo(xml, back));
  EXPECT_EQ(back.Series, "书<&>");
  EXPECT_EQ(back.Web, "http://127.0.0.1/c?a=1&b=2");
  EXPECT_EQ(back.PageCount, 37);
}

TEST(PartArchive, PageNamesAndListsReadBackOrNotAtAll) {
  // Numbers are 1-based and padded to at least four digits, or to the digit count of the total
  // when it has more, so 12000 pages give five.
  EXPECT_EQ(PageEntryName(0, 40, "jpg"), "0001.jpg");
  EXPECT_EQ(PageEntryName(11, 12000, "png"), "00012.png");
  int index = 0;
  std::string ext;
  // Parsing reverses this, so "0012" gives index 11, while a zero number, a name with an
  // unexpected extension or a path is refused.
  EXPECT_TRUE(ParsePageEntryName("0012.png", index, ext));
  EXPECT_EQ(index, 11);
  EXPECT_FALSE(ParsePageEntryName("0000.jpg", index, ext));
  EXPECT_FALSE(ParsePageEntryName("12.exe", index, ext));
  EXPECT_FALSE(ParsePageEntryName("../1.jpg", index, ext));

  std::string url;
  std::vector<std::string> pages;
  const std::string text = PageListText("http://h/c.html", {"http://h/1", "http://h/2"});
  ASSERT_TRUE(ParsePageList(text, url, pages));
  EXPECT_EQ(url, "http://h/c.html");
  EXPECT_EQ(pages.size(), 2u);
  // Dropping the last character makes the list fail to parse, so a cut-short list is refused.
  EXPECT_FALSE(ParsePageList(text.substr(0, text.size() - 1), url, pages)) << "a list cut short is none";
}
