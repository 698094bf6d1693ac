#include "html/htmlparse.h"

#include <gtest/gtest.h>

#include "common/exception.h"

namespace {

THtmlParse Prepared(const std::string& body, const std::string& charset) {
  THtmlParse page;
  page.Buffer = body;
  page.PrepareText(charset);
  return page;
}

}  // namespace

TEST(THtmlParse, CharsetKinds) {
  struct Case {
    const char* text;
    int kind;
  } cases[] = {{"text/html; charset=UTF-8", 3}, {"GBK", 1}, {"", 0}, {"x-unknown", 0},
               {"gb2312", 0},                    {"text/html; charset=big5", 2}};
  for (const Case& c : cases) EXPECT_EQ(THtmlParse::CharsetKindOf(c.text), c.kind) << c.text;
}

TEST(THtmlParse, Conversions) {
  // UTF-8 Chinese becomes GBK.
  EXPECT_EQ(Prepared("<b>\xE6\xBC\xAB\xE7\x94\xBB</b>", "utf-8").Text(), "<b>漫画</b>");
  // A stray 0xC3 empties the whole text, and every search then fails.
  THtmlParse bad = Prepared("<b>\xE6\xBC\xAB</b>\xC3", "utf-8");
  EXPECT_EQ(bad.Text(), "");
  std::string out;
  EXPECT_FALSE(bad.FindPattern("<b>", out));
  // NUL bytes are searched as blanks.
  THtmlParse nul = Prepared(std::string("a\0b", 3), "gbk");
  EXPECT_TRUE(nul.FindPattern("a b", out));
  // "auto" is resolved by the caller to the Content-Type; big5 is converted.
  THtmlParse big5 = Prepared("x\xA4\xA4y", "text/html; charset=big5");
  EXPECT_EQ(big5.Text(), "x中y");
  EXPECT_EQ(big5.CharsetKind, 2);
  // An empty body gives an empty text.
  THtmlParse empty = Prepared("", "utf-8");
  EXPECT_EQ(empty.Text(), "");
  EXPECT_FALSE(empty.FindPattern("<b>", out));
  // A pattern that matches nothing at all matches the empty text once, with an
  // empty match, and then moves past its end.
  out = "before";
  EXPECT_TRUE(empty.FindPattern("a*?", out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(empty.SearchPos, 1);
  EXPECT_FALSE(empty.FindPattern("a*?", out));
}

TEST(THtmlParse, FindPatternWalksForward) {
  THtmlParse page = Prepared("<LI><a href='1'>one</a></li>\r\n<li><a href='2'>two</a></li>", "gbk");
  std::string text;
  ASSERT_TRUE(page.FindPattern("<li>(.*?)</li>", text));  // caseless
  EXPECT_EQ(text, "<a href='1'>one</a>");
  ASSERT_TRUE(page.FindPattern("<li>(.*?)</li>", text));
  EXPECT_EQ(text, "<a href='2'>two</a>");
  EXPECT_FALSE(page.FindPattern("<li>(.*?)</li>", text));
  EXPECT_EQ(text, "<a href='2'>two</a>");  // unchanged on failure

  // The first non-empty group; the whole match without groups; an empty match
  // moves on by one.
  THtmlParse p2 = Prepared("ab12", "gbk");
  ASSERT_TRUE(p2.FindPattern("(x)?(b)", text));
  EXPECT_EQ(text, "b");
  ASSERT_TRUE(p2.FindPattern("[0-9]+", text));
  EXPECT_EQ(text, "12");
  p2.SearchPos = 0;
  ASSERT_TRUE(p2.FindPattern("z*", text));
  EXPECT_EQ(p2.SearchPos, 1);
  EXPECT_THROW(p2.FindPattern("(unclosed", text), Exception);
}

TEST(THtmlParse, BaseHref) {
  THtmlParse page = Prepared("<head><BASE HREF=\"http://h/base/\"></head>", "gbk");
  EXPECT_EQ(page.BaseHref, "http://h/base/");
  page.Buffer.clear();
  page.PrepareText("gbk");
  EXPECT_EQ(page.BaseHref, "http://h/base/");  // an empty body keeps the old one
}
