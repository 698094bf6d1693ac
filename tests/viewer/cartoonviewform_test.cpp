// The viewer window as the program opens it (the fixture: viewertest.h): layout,
// failures and their retry, closing, turning, keys, the cache, the settings.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "catalogue/shared.h"
#include "demosite.h"
#include "fullbacklog.h"
#include "http/socket.h"
#include "platform/folders.h"
#include "qtwait.h"
#include "tempdir.h"
#include "userdata/hotkeyedit.h"
#include "userdata/setform.h"
#include "userdata/shortcut.h"
#include "viewer/cartoonviewform.h"
#include "viewer/workpanel.h"
#include "viewertest.h"

using testsupport::WaitUntil;
using testsupport::WriteFile;

// Rectangles in failure messages as left, top, right, bottom.
void PrintTo(const TZoneRect& r, std::ostream* os) {
  *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

// The page buttons, the zones and the tool bar for the work panel's present size,
// which fills the window.
void ExpectLaidOut(TCartoonViewForm& v) {
  QWidget* work = v.pnl_Work;
  EXPECT_EQ(work->size(), v.size());
  const int w = work->width(), h = work->height();
  EXPECT_EQ(v.pnl_Tools->width(), v.width());
  EXPECT_EQ(v.btn_PiorPage->pos(), QPoint(30, h / 2 - 40));
  EXPECT_EQ(v.btn_NextPage->pos(), QPoint(w - 80 - 30, h / 2 - 40));
  EXPECT_EQ(v.State.Zones.LeftZone, (TZoneRect{0, 0, w / 6, h}));
  EXPECT_EQ(v.State.Zones.RightZone, (TZoneRect{w / 6 * 5, 0, w, h}));
  EXPECT_EQ(v.lbl_Loading->width(), w);
}

}  // namespace

TEST_F(ViewerTest, LayoutFollowsOpeningResizeAndFullScreen) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.size(), QSize(1108, 639));
    ExpectLaidOut(v);
    EXPECT_EQ(v.btn_NextPage->pos(), QPoint(998, 279));
    // The tool bar shows at opening and the page starts below it.
    EXPECT_TRUE(v.pnl_Tools->isVisible());
    EXPECT_EQ(v.ViewerImageControl->FDrawRect.Top, v.pnl_Tools->height());
    EXPECT_EQ(Title(v), QString::fromUtf16(u"c 第1页/共40页"));
    // A fresh Config.ini: auto play turns a page every 2 seconds.
    EXPECT_EQ(v.tmr_Play->interval(), 2000);

    v.resize(1000, 760);
    ASSERT_TRUE(WaitUntil([&] { return v.pnl_Work->width() == 1000; }));
    ExpectLaidOut(v);
    EXPECT_EQ(v.btn_NextPage->pos(), QPoint(890, 340));

    const QSize normal = v.size();
    v.btn_FullScreen->click();
    EXPECT_EQ(v.btn_FullScreen->toolTip(), QString::fromUtf16(u"普通"));
    EXPECT_EQ(form_->CartoonThread->Job().PrefetchLevel, 3);  // the same page asked for again
    ASSERT_TRUE(WaitUntil([&] { return v.isFullScreen() && v.size() != normal && v.pnl_Work->size() == v.size(); }));
    EXPECT_TRUE(v.windowHandle()->windowStates() & Qt::WindowFullScreen);
    ExpectLaidOut(v);
    ASSERT_TRUE(Loaded(v));
    v.btn_FullScreen->click();
    EXPECT_EQ(v.btn_FullScreen->toolTip(), QString::fromUtf16(u"全屏"));
    ASSERT_TRUE(WaitUntil([&] { return !v.isFullScreen() && v.pnl_Work->size() == normal; }));
    ExpectLaidOut(v);
    ASSERT_TRUE(Loaded(v));
    // F11 too; Escape leaves full screen, and only a second Escape closes.
    Key(v, Qt::Key_F11);
    ASSERT_TRUE(WaitUntil([&] { return v.isFullScreen(); }));
    EXPECT_EQ(v.btn_FullScreen->toolTip(), QString::fromUtf16(u"普通"));
    Key(v, Qt::Key_Escape);
    EXPECT_TRUE(v.isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !v.isFullScreen() && v.pnl_Work->size() == normal; }));
    Key(v, Qt::Key_F11);
    Key(v, Qt::Key_F11);
    EXPECT_FALSE(v.isFullScreen());
    Key(v, Qt::Key_Escape);
    EXPECT_FALSE(v.isVisible());
  });
}

// How the chapter fails to open, and how the site comes back (none: it cannot).
struct ChapterFailure {
  const char* name;
  const char* chapter;
  enum { SiteStopped, Answers503, Answers404 } how;
};

void PrintTo(const ChapterFailure& c, std::ostream* os) { *os << c.name; }

class ChapterFailureTest : public ViewerTest, public ::testing::WithParamInterface<ChapterFailure> {};

TEST_P(ChapterFailureTest, LoadingEndsThePanelSaysSoAndRefreshRetries) {
  const ChapterFailure& c = GetParam();
  Open(c.chapter);
  const int port = site_->port();
  if (c.how == ChapterFailure::SiteStopped) site_.reset();
  if (c.how == ChapterFailure::Answers503) site_->SetFailPercent(100);
  form_->CartoonThread->ErrorPause = std::chrono::milliseconds(0);
  QElapsedTimer opened;
  opened.start();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(WaitUntil([&] { return v.ChapterFailed(); }, 90000));
    EXPECT_LT(opened.elapsed(), TMySocket().RecvTimeout * 1000);
    EXPECT_EQ(Title(v), QString::fromUtf16(u"c 章节加载失败"));
    EXPECT_FALSE(v.ViewerImageControl->FLoading);
    EXPECT_TRUE(v.lbl_Loading->isVisible());
    EXPECT_TRUE(v.lbl_Loading->text().startsWith(QString::fromUtf16(u"章节加载失败，请点击“刷新”重试")));
    EXPECT_EQ(v.cb_ImageList->count(), 0);

    if (c.how != ChapterFailure::Answers404) {
      if (c.how == ChapterFailure::SiteStopped) {
        demo::SiteOptions same;
        same.port = port;
        site_ = std::make_unique<demo::DemoSite>(same);
      } else {
        site_->SetFailPercent(0);
      }
      v.btn_Refresh->click();
      EXPECT_FALSE(v.ChapterFailed());
      EXPECT_TRUE(v.ViewerImageControl->FLoading);
      EXPECT_EQ(Title(v), QString::fromUtf16(u"c 章节加载中…"));
      ASSERT_TRUE(Loaded(v));
      EXPECT_EQ(Title(v), QString::fromUtf16(u"c 第1页/共40页"));
      EXPECT_EQ(v.cb_ImageList->count(), 40);
      EXPECT_TRUE(v.ViewerImageControl->HasPicture());
      EXPECT_FALSE(v.lbl_Loading->isVisible());
    }
    Key(v, Qt::Key_Escape);
    EXPECT_FALSE(v.isVisible());
  });
}

INSTANTIATE_TEST_SUITE_P(Failures, ChapterFailureTest,
                         ::testing::Values(ChapterFailure{"SiteStopped", kChapter, ChapterFailure::SiteStopped},
                                           ChapterFailure{"Answers503", kChapter, ChapterFailure::Answers503},
                                           ChapterFailure{"Answers404", "/comic/6/999.html", ChapterFailure::Answers404}),
                         [](const ::testing::TestParamInfo<ChapterFailure>& i) { return std::string(i.param.name); });

// The main window ends the program while the viewer waits for a page the site
// holds: the modal loop ends with it, as in Quillvex's own main loop, and the
// fetch stops without an answer.
TEST_F(ViewerTest, ShutdownOfTheMainWindowClosesTheViewerAndStopsItsFetch) {
  Open();
  bool held = false, returned = false;
  int jobs_before = 0;
  QTimer::singleShot(0, form_.get(), [&] {
    QTimer::singleShot(0, form_.get(), [&] {
      TCartoonViewForm* v = CartoonViewForm();
      ASSERT_NE(v, nullptr);
      ASSERT_TRUE(Loaded(*v));
      ASSERT_TRUE(WaitUntil([&] { return Jobs() == 2; }));  // the chapter's job has ended
      jobs_before = Jobs();
      site_->HoldRequests(true);
      v->btn_Last->click();
      // The page's job has asked for it (the window ahead of page 1 may be asking too).
      held = WaitUntil([&] { return site_->Attempts("/page/6/1/40.html") > 0; });
      form_->ta_ExitExecute();
    });
    form_->tv_History->setCurrentItem(form_->tv_History->topLevelItem(0));
    form_->tv_HistoryDblClick();  // the modal loop
    returned = true;
  });
  QApplication::exec();
  // The main window's last close posted a quit of its own. Left queued, it would
  // end the application's loop in a later test, whose modal loops would then all
  // return at once.
  QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
  EXPECT_TRUE(held);
  EXPECT_TRUE(returned);
  EXPECT_EQ(CartoonViewForm(), nullptr);
  EXPECT_FALSE(form_->isVisible());
  // The page's job ends while the site still holds its fetch.
  EXPECT_TRUE(WaitUntil([&] { return Jobs() == jobs_before + 1; }));
  site_->HoldRequests(false);
}

// Right, Left, Esc while the site holds the turn's fetch: the turn to the right is still fetching
// when the viewer closes and the turn back is queued behind it. The queued one
// never runs (it would run as a chapter listing under the main window's fields).
TEST_F(ViewerTest, ClosingWithdrawsAQueuedPageRequest) {
  WriteConfig("PrefetchPages=1\r\n");  // the turn fetches its next page itself, so it is still running
  TMainForm& f = Open();
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.lv_BooksListDblClick();
  auto book = CurrentBooksList()->Items(0);
  ASSERT_TRUE(WaitUntil([&] {
    return Jobs() == 2 && book->Chapters()->Count() > 0 && f.lv_BooksList->topLevelItemCount() == book->Chapters()->Count();
  }));
  auto book_chapters = book->Chapters();
  const int chapters = book_chapters->Count();
  ASSERT_GT(chapters, 0);
  int jobs_at_close = 0;
  WithViewer(
      [&] {
        f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
        f.lv_BooksListDblClick();
      },
      [&](TCartoonViewForm& v) {
        ASSERT_TRUE(Loaded(v, 30000));
        ASSERT_TRUE(NextBuffered(v));
        ASSERT_TRUE(WaitUntil([&] { return Jobs() == 3; }));  // the chapter's job has ended
        const long requests = site_->Requests();
        site_->HoldRequests(true);  // the turn's fetch stays under way until the viewer has closed
        Key(v, Qt::Key_Right);
        EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
        ASSERT_TRUE(WaitUntil([&] { return site_->Requests() > requests; }));  // the turn is running
        Key(v, Qt::Key_Left);
        EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
        jobs_at_close = Jobs();
        Key(v, Qt::Key_Escape);
        EXPECT_FALSE(v.isVisible());
        site_->HoldRequests(false);
      });
  EXPECT_EQ(jobs_at_close, 3);
  // The running turn ends; then the user asks for the latest books, and nothing
  // else runs in between.
  ASSERT_TRUE(WaitUntil([&] { return Jobs() == 4; }, 30000));
  EXPECT_EQ(f.lv_BooksList->topLevelItemCount(), chapters);
  EXPECT_EQ(book_chapters->Count(), chapters);
  f.ta_GetBooksListByUpdateExecute();
  ASSERT_TRUE(WaitUntil([&] { return Jobs() >= 5 && f.lv_BooksList->topLevelItemCount() == 30; }));
  EXPECT_EQ(Jobs(), 5);
  EXPECT_EQ(book_chapters->Count(), chapters);
}

TEST_F(ViewerTest, TurnsPagesAndReportsAFailedPage) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.cb_ImageList->count(), 40);
    EXPECT_EQ(v.ViewerImageControl->NaturalWidth(), 600);
    v.btn_Pior->click();
    EXPECT_EQ(informed_, QStringList{QString::fromUtf16(u"已到首页")});
    v.pnl_Work->repaint();
    EXPECT_EQ(v.windowTitle(), QString::fromUtf16(u"c 第1页/共40页"));

    // Ten rapid Next clicks against a slow site end on the right page ...
    site_->SetLatency(60);
    for (int i = 0; i < 10; ++i) v.btn_Next->click();
    auto images = CurrentChaptersList()->Items(CurrentChaptersList()->CurrentIndex)->Images;
    EXPECT_EQ(images->CurrentIndex, 10);
    ASSERT_TRUE(WaitUntil([&] { return !v.ViewerImageControl->FLoading; }, 20000));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 10);
    site_->SetLatency(0);
    // ... with the picture the site serves for page 11.
    TMyCartoonThread fetcher(site_->Root(), true);
    const std::string page11 =
        fetcher.DownloadImage(fetcher.GetImageUrl(TMyCartoonThread::kPicture, images->Items(10)->ImageUrl()));
    EXPECT_EQ(v.ViewerImageControl->Picture(), DecodePicture(page11));

    // A failed page ends the loading state and shows its number and what
    // happened, not the page before; Refresh shows it once the site serves it.
    site_->SetFailPercent(100);
    v.btn_Last->click();
    ASSERT_TRUE(WaitUntil([&] { return v.PageFailed(); }, 20000));
    EXPECT_FALSE(v.ViewerImageControl->FLoading);
    EXPECT_EQ(v.lbl_Loading->text(), QString::fromUtf16(u"图片加载失败，请点击“刷新”重试\nHTTP错误[503]"));
    EXPECT_EQ(Title(v), QString::fromUtf16(u"c 第40页/共40页"));
    EXPECT_FALSE(PicturePainted(v));
    site_->SetFailPercent(0);
    v.btn_Refresh->click();
    ASSERT_TRUE(WaitUntil([&] { return !v.PageFailed() && !v.ViewerImageControl->FLoading; }, 20000));
    EXPECT_TRUE(PicturePainted(v));
    v.btn_Next->click();
    EXPECT_EQ(informed_.back(), QString::fromUtf16(u"已到最后一页"));
  });
}

TEST_F(ViewerTest, PageRequestsChooseTheirPrefetchLevel) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    ASSERT_TRUE(NextBuffered(v));
    // The entry right after the shown one: level 2, shown at once from the buffer.
    v.cb_ImageList->setCurrentIndex(1);
    v.ta_LoadFromFileExecute();
    EXPECT_EQ(form_->CartoonThread->Job().PrefetchLevel, 2);
    EXPECT_FALSE(v.ViewerImageControl->FLoading);
    // Two after: a jump.
    v.cb_ImageList->setCurrentIndex(3);
    v.ta_LoadFromFileExecute();
    EXPECT_EQ(form_->CartoonThread->Job().PrefetchLevel, 3);
    ASSERT_TRUE(Loaded(v));
    // Refresh asks again with level 3.
    v.btn_Refresh->click();
    EXPECT_EQ(form_->CartoonThread->Job().PrefetchLevel, 3);
    ASSERT_TRUE(Loaded(v));
  });
}

TEST_F(ViewerTest, WheelZoomAndAutoPlay) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    // The pointer on the page hides the tool bar; "适合宽度" lays the page out
    // at the top again.
    Mouse(v.pnl_Work, QEvent::MouseMove, {v.pnl_Work->width() / 2, 300}, Qt::NoButton);
    ASSERT_FALSE(v.pnl_Tools->isVisible());
    v.N2->trigger();
    v.pnl_Work->repaint();
    // The picture starts at the top: wheel up there is the page before (none:
    // the first page); wheel down scrolls 50 pixels, wheel up back again.
    const TZoneRect start = v.State.FImageRect;
    ASSERT_EQ(start.Top, 0);
    Wheel(v.pnl_Work, {0, 120});
    EXPECT_EQ(informed_, QStringList{QString::fromUtf16(u"已到首页")});
    EXPECT_EQ(v.State.FImageRect.Top, 0);
    EXPECT_FALSE(v.State.FScrolled);
    Wheel(v.pnl_Work, {0, -120});
    EXPECT_TRUE(v.State.FScrolled);
    EXPECT_EQ(v.State.FImageRect.Top, -50);
    Wheel(v.pnl_Work, {0, 120});
    EXPECT_EQ(v.State.FImageRect.Top, 0);
    Wheel(v.pnl_Work, {0, -120});
    EXPECT_EQ(v.State.FImageRect.Top, -50);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    v.btn_Large->click();
    EXPECT_GT(v.ViewerImageControl->FImageWidth, start.Right - start.Left);
    // A new page is fitted and placed at the top again.
    v.btn_Next->click();
    ASSERT_TRUE(Loaded(v));
    v.pnl_Work->repaint();
    EXPECT_EQ(v.ViewerImageControl->FOffsetY, 0);

    // Auto play on the last page of a chapter with nothing after it (its book
    // unknown) reads the page down, then stops and says so.
    v.btn_Last->click();
    ASSERT_TRUE(Loaded(v));
    v.btn_AutoPlay->click();
    EXPECT_TRUE(v.tmr_Play->isActive());
    EXPECT_EQ(v.btn_AutoPlay->toolTip(), QString::fromUtf16(u"手动翻页"));
    for (int tick = 0; tick < 5 && v.tmr_Play->isActive(); ++tick) v.tmr_PlayTimer();
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 39);
    EXPECT_FALSE(v.tmr_Play->isActive());
    EXPECT_EQ(v.btn_AutoPlay->toolTip(), QString::fromUtf16(u"自动翻页"));
    EXPECT_TRUE(v.lbl_Notice->isVisible());
    EXPECT_EQ(v.lbl_Notice->text(), QString::fromUtf16(u"已是最后一话"));
  });
}

// Pointer, wheel and click as the user's events bring them.
TEST_F(ViewerTest, PointerWheelAndClicksFromRealEvents) {
  WriteConfig("AutoPlayInterval=250\r\n");
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    QWidget* work = v.pnl_Work;
    const int w = work->width(), h = work->height();
    // The stored interval is used, clamped, and not overwritten.
    EXPECT_EQ(v.tmr_Play->interval(), 100 * 1000);
    EXPECT_EQ(form_->Config->FAutoPlayInterval, 250);

    // Page buttons: shown at opening, unchanged across the middle, hidden after a side zone.
    EXPECT_TRUE(v.btn_PiorPage->isVisible());
    Mouse(work, QEvent::MouseMove, {w / 2, h / 2}, Qt::NoButton);
    EXPECT_TRUE(v.btn_PiorPage->isVisible());
    EXPECT_TRUE(v.btn_NextPage->isVisible());
    EXPECT_FALSE(v.pnl_Tools->isVisible());  // below the top 28 pixels
    Mouse(work, QEvent::MouseMove, {10, h / 2}, Qt::NoButton);
    EXPECT_TRUE(v.btn_PiorPage->isVisible());
    Mouse(work, QEvent::MouseMove, {w / 2, h / 2}, Qt::NoButton);
    EXPECT_FALSE(v.btn_PiorPage->isVisible());
    EXPECT_FALSE(v.btn_NextPage->isVisible());
    Mouse(work, QEvent::MouseMove, {300, 10}, Qt::NoButton);
    EXPECT_TRUE(v.pnl_Tools->isVisible());

    // A horizontal wheel neither scrolls nor turns, in either wheel mode.
    v.pnl_Work->repaint();
    Wheel(work, {-120, 0});
    EXPECT_FALSE(v.State.FScrolled);
    v.N4->trigger();
    EXPECT_FALSE(v.N5->isChecked());
    Wheel(work, {120, 0});
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    Wheel(work, {0, -120});
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));

    // Clicks turn (and press-drags drag) with the left button only.
    v.N8->trigger();
    EXPECT_FALSE(v.N9->isChecked());
    Click(work, {w / 2, h / 2}, Qt::RightButton);
    Click(work, {w / 2, h / 2}, Qt::MiddleButton);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    Click(work, {w / 2, h / 2}, Qt::LeftButton);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 2);
    ASSERT_TRUE(Loaded(v));
    // The left third goes back, the right two thirds on.
    Click(work, {w / 3 - 1, h / 2}, Qt::LeftButton);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));
    Click(work, {w / 3, h / 2}, Qt::LeftButton);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 2);
    ASSERT_TRUE(Loaded(v));
    v.N9->trigger();
    const TZoneRect before = v.State.FImageRect;
    Mouse(work, QEvent::MouseButtonPress, {w / 2, 100}, Qt::RightButton);
    Mouse(work, QEvent::MouseMove, {w / 2 + 40, 100}, Qt::NoButton);
    EXPECT_FALSE(v.State.FDragging);
    EXPECT_EQ(v.State.FImageRect, before);
    Mouse(work, QEvent::MouseButtonRelease, {w / 2 + 40, 100}, Qt::RightButton);
    Mouse(work, QEvent::MouseButtonPress, {w / 2, 100}, Qt::LeftButton);
    Mouse(work, QEvent::MouseMove, {w / 2 + 40, 100}, Qt::NoButton);
    EXPECT_EQ(v.State.FImageRect, before.Moved(40, 0));
    Mouse(work, QEvent::MouseButtonRelease, {w / 2 + 40, 100}, Qt::LeftButton);
    EXPECT_FALSE(v.State.FDragging);
  });
}

TEST_F(ViewerTest, ChapterWithoutPages) {
  Open("/comic/6/index.html");  // a page without a picture list
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(WaitUntil([&] { return !v.ViewerImageControl->FLoading; }));
    EXPECT_TRUE(v.ChapterFailed());
    EXPECT_EQ(Title(v), QString::fromUtf16(u"c 章节加载失败"));
    EXPECT_EQ(v.lbl_Loading->text(), QString::fromUtf16(u"章节加载失败，请点击“刷新”重试\n这一章没有页面"));
    // A page request asks for nothing (a job is counted only when it ends: the
    // request number tells at once).
    const unsigned long last = LastRequest();
    v.ta_LoadFromFileExecute();
    Key(v, Qt::Key_Right);
    EXPECT_EQ(LastRequest(), last);
    Key(v, Qt::Key_Escape);
    EXPECT_FALSE(v.isVisible());
  });
}

TEST_F(ViewerTest, KeysAndStoredHotKeysTurnPages) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    // The pointer on the page hides the tool bar and the page box in it, which
    // had the focus: the keys still turn pages.
    Mouse(v.pnl_Work, QEvent::MouseMove, {v.pnl_Work->width() / 2, 200}, Qt::NoButton);
    ASSERT_FALSE(v.pnl_Tools->isVisible());
    Key(v, Qt::Key_Right);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));
    form_->Config->FNextPageHotKey = kCtrl + 'N';
    Key(v, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 2);
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Home);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
  });
}

// A chapter read once is read again from the picture cache: every page shows the
// same picture without a picture request at the site, also after a restart with
// the site stopped (the page list comes from the cache too). "清除缓存" in the
// settings dialog empties the cache the worker reads through, and a new cap
// applies to it at once.
TEST_F(ViewerTest, AChapterReadBeforeReadsFromTheCacheEvenWithTheSiteStopped) {
  std::vector<QImage> shown;
  auto read_every_page = [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    ASSERT_EQ(v.cb_ImageList->count(), 40);
    for (int page = 0; page < 40; ++page) {
      if (page > 0) Key(v, Qt::Key_Right);
      ASSERT_EQ(v.cb_ImageList->currentIndex(), page);
      ASSERT_TRUE(Loaded(v)) << page;
      ASSERT_FALSE(v.PageFailed()) << page;
      ASSERT_TRUE(v.ViewerImageControl->HasPicture()) << page;
      if (shown.size() < 40)
        shown.push_back(v.ViewerImageControl->Picture());
      else
        EXPECT_EQ(v.ViewerImageControl->Picture(), shown[static_cast<size_t>(page)]) << page;
    }
    Key(v, Qt::Key_Escape);
    EXPECT_FALSE(v.isVisible());
  };
  Open();
  FromHistory(read_every_page);
  ASSERT_EQ(shown.size(), 40u);
  EXPECT_GE(site_->Requests("/pic/"), 40);

  form_.reset();  // a restart: the chapter's page list is not in memory
  Open();
  const long pictures = site_->Requests("/pic/"), picture_pages = site_->Requests("/page/");
  FromHistory(read_every_page);
  EXPECT_EQ(site_->Requests("/pic/"), pictures);
  EXPECT_EQ(site_->Requests("/page/"), picture_pages);

  form_.reset();
  Open();
  site_.reset();
  FromHistory(read_every_page);

  auto cache = form_->CartoonThread->PictureCache();
  ASSERT_TRUE(cache);
  EXPECT_GT(cache->Count(), 80u);  // pictures, picture addresses, the page list
  bool cleared = false;
  QTimer::singleShot(0, form_.get(), [&] {
    ASSERT_TRUE(WaitUntil([] { return qobject_cast<TSetForm*>(QApplication::activeModalWidget()) != nullptr; }));
    auto* set = qobject_cast<TSetForm*>(QApplication::activeModalWidget());
    QTimer::singleShot(0, set, [] {  // "清除缓存" asks first: yes
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Yes)->click();
    });
    set->btn_ClearCache->click();
    cleared = cache->Count() == 0;
    set->spedt_PictureCacheMB->setValue(7);
    set->btn_Enter->click();
  });
  form_->ta_SetExecute();
  EXPECT_TRUE(cleared);
  EXPECT_EQ(cache->Capacity(), TPictureCache::MegaBytes(7));
}

// The four hot keys, pressed in the settings dialog's boxes as a user does and
// confirmed, work in the viewer after the program has been started again.
TEST_F(ViewerTest, HotKeysSetInTheDialogWorkAfterARestart) {
  Open();
  bool confirmed = false;
  QTimer::singleShot(0, form_.get(), [&] {
    ASSERT_TRUE(WaitUntil([] { return qobject_cast<TSetForm*>(QApplication::activeModalWidget()) != nullptr; }));
    auto* set = qobject_cast<TSetForm*>(QApplication::activeModalWidget());
    set->tv_Type->setCurrentItem(set->tv_Type->topLevelItem(0)->child(3));
    ASSERT_EQ(set->pgc_Main->currentWidget(), set->TabSheet3);
    const std::pair<QWidget*, Qt::Key> keys[] = {
        {set->hkedt_PiorPage, Qt::Key_P}, {set->hkedt_NextPage, Qt::Key_N},
        {set->hkedt_Large, Qt::Key_I}, {set->hkedt_Small, Qt::Key_O}};
    for (const auto& [box, key] : keys) {
      box->setFocus();
      QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
      QApplication::sendEvent(box, &press);
    }
    confirmed = true;
    set->btn_Enter->click();
  });
  form_->ta_SetExecute();
  ASSERT_TRUE(confirmed);

  form_.reset();  // the program ends and starts again: the keys come from the file
  Open();
  EXPECT_EQ(form_->Config->FSmallHotKey, kCtrl + 'O');
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    ASSERT_TRUE(Loaded(v));
    const int fitted = v.ViewerImageControl->FImageWidth;
    Key(v, Qt::Key_I, Qt::ControlModifier);
    EXPECT_GT(v.ViewerImageControl->FImageWidth, fitted);
    Key(v, Qt::Key_O, Qt::ControlModifier);
    Key(v, Qt::Key_O, Qt::ControlModifier);
    EXPECT_LT(v.ViewerImageControl->FImageWidth, fitted);
  });
}

// Closing is never refused and never waits for the network: with a page's fetch
// held at the site, or the chapter's page list asked of a host that never
// answers a connect, Escape or the close box ends the modal loop at once; the
// running job stops without an answer, and no request of the viewer runs after.
struct CloseCase {
  const char* name;
  enum { PageHeldAtSite, ChapterAtSilentHost } where;
  enum { Escape, CloseBox } how;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ClosingTest : public ViewerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingTest, ClosesAtOnceWithdrawsAndStopsTheFetch) {
  const CloseCase& c = GetParam();
  testsupport::FullBacklog silent;
  if (c.where == CloseCase::ChapterAtSilentHost)
    Open(kChapter, "http://127.0.0.1:" + std::to_string(silent.port()));
  else
    Open();
  int jobs_before = 0;
  unsigned long last_request = 0;
  bool closed_at_once = false;
  FromHistory([&](TCartoonViewForm& v) {
    if (c.where == CloseCase::PageHeldAtSite) {
      ASSERT_TRUE(Loaded(v));
      ASSERT_TRUE(WaitUntil([&] { return Jobs() == 2; }));  // the chapter's job has ended
      site_->HoldRequests(true);
      v.btn_Last->click();  // a jump: nothing buffered, the page is fetched
      // The job fetches the page (the window ahead of page 1 may still be asking
      // for others): it runs, and is no request still waiting.
      ASSERT_TRUE(WaitUntil([&] { return site_->Attempts("/page/6/1/40.html") > 0; }));
      EXPECT_EQ(Title(v), QString::fromUtf16(u"c 第40页/共40页"));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return testsupport::SocketTowards(silent.port(), "02"); }));
      EXPECT_EQ(Title(v), QString::fromUtf16(u"c 章节加载中…"));
    }
    EXPECT_TRUE(v.ViewerImageControl->FLoading);
    EXPECT_EQ(v.lbl_Loading->text(), QString::fromUtf16(u"图片加载中......"));
    v.btn_AutoPlay->click();
    jobs_before = Jobs();
    last_request = LastRequest();
    if (c.how == CloseCase::Escape) Key(v, Qt::Key_Escape); else v.close();
    closed_at_once = !v.isVisible();
    EXPECT_FALSE(v.tmr_Play->isActive());
  });
  // Gone as the key was handled, while the site still holds the fetch: closing
  // waited for nothing (bench_viewer measures it against 100 ms).
  EXPECT_TRUE(closed_at_once);
  // The running job stops without an answer, and nothing the viewer asked for
  // runs after it.
  ASSERT_TRUE(WaitUntil([&] { return Jobs() == jobs_before + 1; }));
  EXPECT_EQ(LastRequest(), last_request);
  site_->HoldRequests(false);
  ExpectOnlyTheMainWindowRunsNext(jobs_before + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Closing, ClosingTest,
    ::testing::Values(CloseCase{"EscapeWithAPageHeld", CloseCase::PageHeldAtSite, CloseCase::Escape},
                      CloseCase{"CloseBoxWithAPageHeld", CloseCase::PageHeldAtSite, CloseCase::CloseBox},
                      CloseCase{"EscapeWithASilentHost", CloseCase::ChapterAtSilentHost, CloseCase::Escape},
                      CloseCase{"CloseBoxWithASilentHost", CloseCase::ChapterAtSilentHost, CloseCase::CloseBox}),
    [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

// A picture that comes empty (200 without a body, 202, 304) or does not decode
// is a failed page: the panel says so with "刷新", the loading state ends, the
// caption names the page, no other page's picture shows, and "刷新" shows the
// page once the site serves it. At opening and after a jump.
struct BrokenCase {
  const char* name;
  demo::PictureAnswer answer;
  const char16_t* reason;
  bool one_page_ahead = false;  // no prefetch window: each page fetched when taken
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenPictureTest : public ViewerTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenPictureTest, IsAFailedPageAndRefreshShowsItOnceTheSiteRecovers) {
  const BrokenCase& c = GetParam();
  if (c.one_page_ahead) WriteConfig("PrefetchPages=1\r\n");
  Open();
  form_->CartoonThread->ErrorPause = std::chrono::milliseconds(0);
  const QString failed = QString::fromUtf16(u"图片加载失败，请点击“刷新”重试\n") + QString::fromUtf16(c.reason);
  site_->SetPictureAnswer(c.answer);
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(WaitUntil([&] { return v.PageFailed(); }));
    EXPECT_FALSE(v.ChapterFailed());
    EXPECT_FALSE(v.ViewerImageControl->FLoading);
    EXPECT_EQ(v.lbl_Loading->text(), failed);
    EXPECT_TRUE(v.lbl_Loading->isVisible());
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    EXPECT_EQ(Title(v), QString::fromUtf16(u"c 第1页/共40页"));
    EXPECT_FALSE(PicturePainted(v));

    site_->SetPictureAnswer(demo::PictureAnswer::Picture);
    v.btn_Refresh->click();
    ASSERT_TRUE(WaitUntil([&] { return v.Page.State() == TPageState::Phase::PageShown; }));
    EXPECT_FALSE(v.lbl_Loading->isVisible());
    EXPECT_TRUE(PicturePainted(v));

    // A jump onto a broken page: its number and the failure, not page 1.
    site_->SetPictureAnswer(c.answer);
    Key(v, Qt::Key_End);
    ASSERT_TRUE(WaitUntil([&] { return v.PageFailed(); }));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 39);
    EXPECT_EQ(v.lbl_Loading->text(), failed);
    EXPECT_EQ(Title(v), QString::fromUtf16(u"c 第40页/共40页"));
    EXPECT_FALSE(PicturePainted(v));

    site_->SetPictureAnswer(demo::PictureAnswer::Picture);
    v.btn_Refresh->click();
    ASSERT_TRUE(WaitUntil([&] { return v.Page.State() == TPageState::Phase::PageShown; }));
    EXPECT_EQ(v.Page.ShownPage(), 39);
    EXPECT_TRUE(PicturePainted(v));
    Key(v, Qt::Key_Escape);
    EXPECT_FALSE(v.isVisible());
  });
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BrokenPictureTest,
    ::testing::Values(BrokenCase{"EmptyBody", demo::PictureAnswer::Empty, u"图片内容为空"},
                      BrokenCase{"Status202", demo::PictureAnswer::Accepted, u"图片内容为空"},
                      BrokenCase{"Status304", demo::PictureAnswer::NotModified, u"图片内容为空"},
                      BrokenCase{"Undecodable", demo::PictureAnswer::Garbage, u"图片无法解码"},
                      // Kept by the cache once (it looked only at the first bytes), so "刷新" failed on.
                      BrokenCase{"StartsLikeAJpeg", demo::PictureAnswer::FakeJpeg, u"图片无法解码"},
                      BrokenCase{"StartsLikeAJpegOnePageAhead", demo::PictureAnswer::FakeJpeg, u"图片无法解码", true},
                      BrokenCase{"EmptyBodyOnePageAhead", demo::PictureAnswer::Empty, u"图片内容为空", true}),
    [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

// The page box keeps none of the reading keys: with the focus in it (a click),
// Space and PageDown scroll and turn, Right and Left turn, "+" and "-" zoom, and a hot key saved with Ctrl
// (Ctrl+Down, which the box would take) zooms; a choice gives the focus back.
TEST_F(ViewerTest, KeysReachThePageWithTheFocusInThePageBox) {
  WriteConfig("LargeHotKey=" + std::to_string(kCtrl + 0x28) + "\r\n");  // Ctrl+Down
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.cb_ImageList->focusPolicy(), Qt::ClickFocus);
    v.cb_ImageList->setFocus(Qt::MouseFocusReason);
    auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
      QKeyEvent e(QEvent::KeyPress, key, mods);
      QApplication::sendEvent(v.cb_ImageList, &e);
    };
    // The page (850 high from 28 in 639) shows its bottom after one Space; then
    // the next press turns.
    const int top = v.ViewerImageControl->FDrawRect.Top;
    press(Qt::Key_Space);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    EXPECT_LT(v.ViewerImageControl->FDrawRect.Top, top);
    EXPECT_FALSE(v.cb_ImageList->view()->isVisible());  // no drop-down opened
    press(Qt::Key_PageDown);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));
    press(Qt::Key_Right);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 2);
    ASSERT_TRUE(Loaded(v));
    press(Qt::Key_Left);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);
    ASSERT_TRUE(Loaded(v));
    const int fitted = v.ViewerImageControl->FImageWidth;
    press(Qt::Key_Plus);
    EXPECT_EQ(v.ViewerImageControl->FImageWidth, 720);
    press(Qt::Key_Minus);
    EXPECT_EQ(v.ViewerImageControl->FImageWidth, 576);
    press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(v.ViewerImageControl->FImageWidth, 691);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 1);  // the hot key, not a turn
    EXPECT_EQ(fitted, 600);

    // A choice in the box: the page, and the focus back on the page.
    v.cb_ImageList->setCurrentIndex(5);
    emit v.cb_ImageList->activated(5);
    EXPECT_EQ(v.Page.Selected(), 5);
    EXPECT_TRUE(v.pnl_Work->hasFocus());
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 6);
  });
}

// The page follows the panel: a resize lays it out again by the mode chosen,
// "显示全部" centres it after a wheel scroll, and the mode holds for the pages
// that follow, as its check mark says.
TEST_F(ViewerTest, ResizesAndSizeModesLayThePageOut) {
  Open();
  FromHistory([&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Mouse(v.pnl_Work, QEvent::MouseMove, {v.pnl_Work->width() / 2, 300}, Qt::NoButton);  // the tool bar hides
    ASSERT_FALSE(v.pnl_Tools->isVisible());
    auto shown = [&] {
      v.pnl_Work->repaint();
      return v.State.FImageRect;
    };
    // 600 x 850 pages. A narrower panel: fitted to it, centred.
    v.resize(500, 600);
    ASSERT_TRUE(WaitUntil([&] { return v.pnl_Work->width() == 500; }));
    EXPECT_EQ(shown(), (TZoneRect{0, 0, 500, 708}));
    v.resize(800, 600);
    ASSERT_TRUE(WaitUntil([&] { return v.pnl_Work->width() == 800; }));
    EXPECT_EQ(shown(), (TZoneRect{100, 0, 700, 850}));

    // "显示全部" after a wheel scroll: the whole page, centred.
    Wheel(v.pnl_Work, {0, -120});
    ASSERT_TRUE(v.State.FScrolled);
    EXPECT_EQ(shown().Top, -50);
    v.N1->trigger();
    EXPECT_TRUE(v.N1->isChecked());
    EXPECT_FALSE(v.N2->isChecked());
    EXPECT_EQ(shown(), (TZoneRect{188, 0, 612, 600}));  // 424 x 600 in 800 x 600
    v.resize(800, 1000);
    ASSERT_TRUE(WaitUntil([&] { return v.pnl_Work->height() == 1000; }));
    EXPECT_EQ(shown(), (TZoneRect{100, 75, 700, 925}));  // lower than the panel: centred both ways

    // The next page keeps the mode.
    v.btn_Next->click();
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.ViewerImageControl->FSizeMode, stShowAll);
    EXPECT_EQ(shown(), (TZoneRect{100, 75, 700, 925}));
    v.N3->trigger();
    v.btn_Next->click();
    ASSERT_TRUE(Loaded(v));
    EXPECT_TRUE(v.N3->isChecked());
    EXPECT_EQ(shown(), (TZoneRect{100, 0, 700, 850}));
  });
}
