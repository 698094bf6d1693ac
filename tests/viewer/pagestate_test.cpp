// What the viewer shows of its chapter: the caption, the notice over the page and
// whether the picture held is painted, through a reader's session.
#include "viewer/pagestate.h"

#include <gtest/gtest.h>

namespace {

using Phase = TPageState::Phase;

struct Shown {
  Phase phase;
  std::u16string caption, notice;
  bool picture;
};

void Expect(const TPageState& s, const Shown& want, std::u16string_view entry) {
  EXPECT_EQ(s.State(), want.phase);
  EXPECT_EQ(s.Caption(entry), want.caption);
  EXPECT_EQ(s.Notice(), want.notice);
  EXPECT_EQ(s.ShowsPicture(), want.picture);
}

}  // namespace

TEST(PageStateTest, ChapterLoadingAndFailing) {
  TPageState s;
  Expect(s, {Phase::ChapterLoading, u"章节加载中…", u"图片加载中......", false}, u"");
  s.ChapterFailed(u"请求[http://127.0.0.1:1/comic/6/1.html], 异常[连接服务器失败]");
  Expect(s, {Phase::ChapterFailed, u"章节加载失败", u"章节加载失败，请点击“刷新”重试\n连接服务器失败", false}, u"");
  EXPECT_TRUE(s.Failed());
  EXPECT_FALSE(s.Loading());
  // "刷新": loading again.
  s.ChapterRequested();
  Expect(s, {Phase::ChapterLoading, u"章节加载中…", u"图片加载中......", false}, u"");
  // A chapter without pages fails with its reason.
  s.PagesListed(0, -1);
  Expect(s, {Phase::ChapterFailed, u"章节加载失败", u"章节加载失败，请点击“刷新”重试\n这一章没有页面", false}, u"");
  EXPECT_FALSE(s.PageFailed(0, u"x"));  // no page to fail
}

TEST(PageStateTest, APageShowsOnlyItsOwnPicture) {
  TPageState s;
  s.PagesListed(20, 0);
  Expect(s, {Phase::PageLoading, u"第1页/共20页", u"图片加载中......", false}, u"第1页");
  s.PictureShown(0);
  Expect(s, {Phase::PageShown, u"第1页/共20页", u"", true}, u"第1页");
  // The same page again (refresh, maximising): its picture stays while it loads.
  s.PageRequested(0);
  Expect(s, {Phase::PageLoading, u"第1页/共20页", u"图片加载中......", true}, u"第1页");
  s.PictureShown(0);
  // A jump: the caption names the new page, and the old picture is not shown.
  s.PageRequested(9);
  Expect(s, {Phase::PageLoading, u"第10页/共20页", u"图片加载中......", false}, u"第10页");
  // A late picture of another page changes nothing.
  s.PictureShown(3);
  Expect(s, {Phase::PageLoading, u"第10页/共20页", u"图片加载中......", false}, u"第10页");
  // A failure of another page is ignored; this page's failure is shown with its number.
  EXPECT_FALSE(s.PageFailed(3, u"图片内容为空"));
  EXPECT_TRUE(s.PageFailed(9, u"请求[http://h/pic/6/1/10.jpg], 异常[HTTP错误[503]]"));
  Expect(s, {Phase::PageFailed, u"第10页/共20页", u"图片加载失败，请点击“刷新”重试\nHTTP错误[503]", false}, u"第10页");
  EXPECT_FALSE(s.Loading());
  // "刷新" once the site is back.
  s.PageRequested(9);
  s.PictureShown(9);
  Expect(s, {Phase::PageShown, u"第10页/共20页", u"", true}, u"第10页");
  EXPECT_EQ(s.ShownPage(), 9);
}

TEST(PageStateTest, ReasonsAsTheReaderReadsThem) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"请求[http://h/a.jpg], 异常[接收HTTP头失败]", u"接收HTTP头失败"},
      {u"请求[http://h/a.jpg], 异常[HTTP错误[404]]", u"HTTP错误[404]"},
      {u"图片无法解码", u"图片无法解码"},
      {u"请求[http://h/a.jpg]", u"请求[http://h/a.jpg]"},  // not wrapped: as it is
      {u"请求[x], 异常[]", u"请求[x], 异常[]"},
      {u"", u""},
  };
  for (const auto& [message, reason] : cases) EXPECT_EQ(TPageState::ReasonFor(message), reason);
}

// The caption names the book and the chapter in every state.
TEST(PageStateTest, CaptionNamesTheBookAndTheChapter) {
  struct Case {
    const char* what;
    std::u16string_view book, chapter, names;
  } names[] = {
      {"book known", u"海贼王", u"第3话", u"海贼王 第3话"},
      {"book unknown (an older history entry)", u"", u"第3话", u"第3话"},
      {"a history entry named by its book", u"海贼王", u"海贼王 第3话", u"海贼王 第3话"},
      {"a chapter that only starts like the book", u"海贼", u"海贼王 第3话", u"海贼 海贼王 第3话"},
      {"no chapter", u"海贼王", u"", u"海贼王"},
  };
  for (const Case& c : names) EXPECT_EQ(TPageState::NamesFor(c.book, c.chapter), c.names) << c.what;

  TPageState s;
  EXPECT_EQ(s.Caption(u"", u"海贼王 第3话"), u"海贼王 第3话 章节加载中…");
  s.ChapterFailed(u"HTTP错误[503]");
  EXPECT_EQ(s.Caption(u"", u"海贼王 第3话"), u"海贼王 第3话 章节加载失败");
  s.PagesListed(5, 0);
  EXPECT_EQ(s.Caption(u"第1页", u"海贼王 第3话"), u"海贼王 第3话 第1页/共5页");
  EXPECT_EQ(s.Caption(u"第1页", u""), u"第1页/共5页");
}
