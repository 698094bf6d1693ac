// Reading on, through the real viewer on the sample site as Quillvex opens it:
// from the last page into the next chapter and back, where the reader stopped
// (also after a restart), history entries named by their book, an older history
// file kept byte for byte, a page whose picture moved, the viewer's own settings
// after a restart, and rotation.
#include <QColorDialog>
#include <QCoreApplication>
#include <QToolButton>

#include "catalogue/siteclient.h"
#include "ui/gbktext.h"
#include "userdata/history.h"
#include "viewertest.h"

using testsupport::ReadFile;

namespace {

class ReadingOnWindowTest : public ViewerTest {
 protected:
  // Opens book `row` of the latest books and waits for its chapters.
  void OpenBook(int row) {
    TMainForm& f = *form_;
    if (f.JobKind() != jkListing) f.btn_BackClick();
    ASSERT_TRUE(WaitUntil([&] { return f.lv_BooksList->topLevelItemCount() == 30; }));
    book_name_ = f.lv_BooksList->topLevelItem(row)->text(0);
    f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(row));
    f.lv_BooksListDblClick();
    ASSERT_TRUE(WaitUntil([&] {
      return f.lv_BooksList->topLevelItemCount() > 0 &&
             f.lv_BooksList->topLevelItem(0)->text(0) == QString::fromUtf16(u"第1话");
    }));
  }
  // Reads chapter `row` of the book shown.
  void ReadChapter(int row, const std::function<void(TCartoonViewForm&)>& inside) {
    WithViewer(
        [&] {
          form_->lv_BooksList->setCurrentItem(form_->lv_BooksList->topLevelItem(row));
          form_->lv_BooksListDblClick();
        },
        inside);
  }
  // The picture the site serves for the picture page at `page_url`.
  QImage SitePicture(const std::string& page_url) {
    TSiteClient site(site_->Root());
    return DecodePicture(site.FetchPicture(page_url).Bytes);
  }
  QImage SitePicture(TCartoonViewForm& v, int page) {
    return SitePicture(v.Reading().Chapter->Images->Items(page)->ImageUrl());
  }
  // The names the history file holds, oldest first.
  std::vector<QString> HistoryFileNames() {
    TCTHistory h(nullptr);
    h.LoadFromXml(app_ / "MyHistory.xml");
    std::vector<QString> names;
    for (int i = 0; i < h.FChapters->Count(); ++i) names.push_back(FromGbk(h.FChapters->Items(i)->ChaptersName()));
    return names;
  }
  static QString Chapter(TCartoonViewForm& v) { return FromGbk(v.Reading().Chapter->ChaptersName()); }
  static QString Of(int page, int count) {
    return QString::fromUtf16(u"第%1页/共%2页").arg(page).arg(count);
  }

  QString book_name_;  // of the book opened last
};

}  // namespace

// The last page of 第1话 and Right: 第2话 at its first page, a notice and no box,
// both in "MyHistory.xml"; its first page was fetched ahead. "上一页" at its
// first page: the last page of 第1话. The book's last chapter ends in "已到最后一页".
TEST_F(ReadingOnWindowTest, FromTheLastPageIntoTheNextChapterAndBack) {
  Open();
  OpenBook(0);  // book 600: eight chapters
  const QString first_name = book_name_ + QString::fromUtf16(u" 第1话");
  ReadChapter(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    const int first_count = v.cb_ImageList->count();
    Key(v, Qt::Key_End);
    ASSERT_TRUE(Loaded(v));
    EXPECT_TRUE(WaitUntil([&] { return site_->Attempts("/pic/600/2/1.jpg") == 1; }));  // fetched ahead

    Key(v, Qt::Key_Right);
    Key(v, Qt::Key_Right);  // a second press while 第2话 is on its way turns nothing
    EXPECT_TRUE(informed_.isEmpty());
    EXPECT_TRUE(v.lbl_Notice->isVisible());
    EXPECT_EQ(v.lbl_Notice->text(), QString::fromUtf16(u"下一话：第2话"));
    EXPECT_EQ(Chapter(v), QString::fromUtf16(u"第2话"));
    ASSERT_TRUE(Loaded(v));
    const int second_count = v.cb_ImageList->count();
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    EXPECT_TRUE(Title(v).endsWith(" " + Of(1, second_count))) << Title(v).toStdString();
    EXPECT_EQ(site_->Attempts("/pic/600/2/1.jpg"), 1);  // shown from what was fetched ahead
    EXPECT_EQ(v.ViewerImageControl->Picture(), SitePicture(v, 0));
    EXPECT_EQ(HistoryFileNames(), (std::vector<QString>{"c", first_name, book_name_ + QString::fromUtf16(u" 第2话")}));

    v.btn_Pior->click();
    EXPECT_EQ(v.lbl_Notice->text(), QString::fromUtf16(u"上一话：第1话"));
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Chapter(v), QString::fromUtf16(u"第1话"));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), first_count - 1);
    EXPECT_TRUE(Title(v).endsWith(" " + Of(first_count, first_count))) << Title(v).toStdString();
    EXPECT_EQ(v.ViewerImageControl->Picture(), SitePicture(v, first_count - 1));
    EXPECT_TRUE(informed_.isEmpty());
    EXPECT_EQ(HistoryFileNames().size(), 3u);  // 第1话 was there already
  });
  ReadChapter(7, [&](TCartoonViewForm& v) {  // the last chapter
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_End);
    ASSERT_TRUE(Loaded(v));
    v.btn_NextPage->click();
    EXPECT_EQ(informed_, QStringList{QString::fromUtf16(u"已到最后一页")});
    EXPECT_EQ(Chapter(v), QString::fromUtf16(u"第8话"));
  });
  // A chapter from the history goes on too, once its book's chapters came.
  ASSERT_EQ(form_->tv_History->topLevelItem(2)->text(0), first_name);
  ReadHistory(2, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Chapter(v), first_name);  // the history's own entry
    ASSERT_TRUE(WaitUntil([&] { return v.Reading().BookChapters != nullptr; }));
    Key(v, Qt::Key_End);
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);
    EXPECT_EQ(Chapter(v), QString::fromUtf16(u"第2话"));
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
  });
  EXPECT_EQ(HistoryFileNames().size(), 4u);  // 第8话 joined; 第2话 was found again
}

// A chapter from the history whose book's page fails: its end is not taken for
// the book's. Right at the last page asks for the book's chapters again and says
// so; failing, the notice says why; the site back, the next chapter opens as
// soon as they come.
TEST_F(ReadingOnWindowTest, AChapterWhoseBookCouldNotBeReadGoesOnOnceItCan) {
  WriteFile(app_ / "MyHistory.xml", "<History><CTChaptersList ChaptersName=\"c\" ChaptersUrl=\"" + site_->Root() +
                                        "/comic/6/1.html\" BookName=\"b\" BookUrl=\"" + site_->Root() +
                                        "/comic/6/index.html\"/></History>");
  Start();
  site_->AddFailRule({0, "/comic/6/index.html", -1});
  ReadHistory(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_End);
    ASSERT_TRUE(Loaded(v));
    ASSERT_TRUE(WaitUntil([&] { return form_->CartoonThread->Idle(); }));
    // The failure of the ask the turn onto the last page made was posted before
    // the worker went idle: it is delivered before Right asks again, or it would
    // be taken for the answer to that ask.
    QCoreApplication::sendPostedEvents();
    Key(v, Qt::Key_Right);
    EXPECT_EQ(v.lbl_Notice->text(), QString::fromUtf16(u"正在获取下一话…"));
    EXPECT_TRUE(WaitUntil([&] { return v.lbl_Notice->text().startsWith(QString::fromUtf16(u"获取下一话失败：")); }));
    EXPECT_EQ(Chapter(v), QString::fromUtf16(u"c"));
    EXPECT_TRUE(informed_.isEmpty());

    site_->ClearFailRules();
    Key(v, Qt::Key_Right);
    EXPECT_TRUE(WaitUntil([&] { return Chapter(v) == QString::fromUtf16(u"第2话"); }));
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    EXPECT_TRUE(informed_.isEmpty());
  });
}

// Page 4, closed, opened again from the list, from the history and after a
// restart: page 4 in the caption and on screen. Read to its end, a chapter
// starts again at the first page.
TEST_F(ReadingOnWindowTest, AChapterOpensWhereTheReaderStopped) {
  Open();
  OpenBook(1);
  auto at_page_4 = [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 3);
    EXPECT_TRUE(Title(v).endsWith(" " + Of(4, v.cb_ImageList->count()))) << Title(v).toStdString();
    EXPECT_EQ(v.Page.ShownPage(), 3);
    EXPECT_TRUE(PicturePainted(v));
    EXPECT_EQ(v.ViewerImageControl->Picture(), SitePicture(v, 3));
  };
  ReadChapter(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    for (int i = 0; i < 3; ++i) {
      Key(v, Qt::Key_Right);
      ASSERT_TRUE(Loaded(v));
    }
  });
  ReadChapter(0, at_page_4);
  ReadHistory(0, at_page_4);
  Restart();
  ReadHistory(0, at_page_4);
  OpenBook(1);
  ReadChapter(0, [&](TCartoonViewForm& v) {
    at_page_4(v);
    Key(v, Qt::Key_End);
    ASSERT_TRUE(Loaded(v));
  });
  ReadHistory(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    EXPECT_TRUE(Title(v).endsWith(" " + Of(1, v.cb_ImageList->count()))) << Title(v).toStdString();
  });
}

// Two books' 第1话 read in turn: two entries, each opening its own book's pages.
TEST_F(ReadingOnWindowTest, TwoBooksFirstChaptersAreTwoEntriesEachOpeningItsOwnBook) {
  Open();
  std::vector<QString> books;
  std::vector<QImage> first_pages;
  for (int row : {0, 1}) {
    OpenBook(row);
    books.push_back(book_name_);
    ReadChapter(0, [&](TCartoonViewForm& v) {
      ASSERT_TRUE(Loaded(v));
      first_pages.push_back(v.ViewerImageControl->Picture());
    });
  }
  ASSERT_EQ(first_pages.size(), 2u);
  EXPECT_NE(first_pages[0], first_pages[1]);
  ASSERT_EQ(form_->tv_History->topLevelItemCount(), 3);
  EXPECT_EQ(form_->tv_History->topLevelItem(0)->text(0), books[1] + QString::fromUtf16(u" 第1话"));
  EXPECT_EQ(form_->tv_History->topLevelItem(1)->text(0), books[0] + QString::fromUtf16(u" 第1话"));
  for (int node : {0, 1}) {
    ReadHistory(node, [&](TCartoonViewForm& v) {
      ASSERT_TRUE(Loaded(v));
      EXPECT_EQ(v.ViewerImageControl->Picture(), first_pages[static_cast<size_t>(1 - node)]) << node;
    });
  }
}

// A history file of an earlier version: read at its first page only, it stays
// byte for byte; read on to page 3, only that entry changes.
TEST_F(ReadingOnWindowTest, AnOlderHistoryFileStaysByteForByteWhereNothingChanged) {
  const std::string older = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<History>\r\n"
                            "  <CTChaptersList ChaptersName=\"old &amp; gone\" ChaptersUrl=\"http://h/x.html\"/>\r\n"
                            "  <CTChaptersList ChaptersName=\"c\" ChaptersUrl=\"" + site_->Root() + kChapter + "\"/>\r\n"
                            "</History>\r\n";
  WriteFile(app_ / "MyHistory.xml", older);
  Start();
  ReadHistory(0, [&](TCartoonViewForm& v) { ASSERT_TRUE(Loaded(v)); });
  EXPECT_EQ(ReadFile(app_ / "MyHistory.xml"), older);
  ReadHistory(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(Loaded(v));
  });
  std::string changed = older;
  const std::string entry = kChapter + std::string("\"/>");
  changed.replace(changed.find(entry), entry.size(), kChapter + std::string("\" LastPage=\"3\"/>"));
  EXPECT_EQ(ReadFile(app_ / "MyHistory.xml"), changed);
}

// The site moves a page's picture: the kept picture shows at once while it is
// kept; once it is evicted, its old address fails and the page shows the new
// picture, which is kept in its place.
TEST_F(ReadingOnWindowTest, APageWhosePictureMovedStillShows) {
  Open();
  QImage old_picture;
  ReadHistory(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    old_picture = v.ViewerImageControl->Picture();
  });
  auto cache = form_->CartoonThread->PictureCache();
  const std::string page_url = site_->Root() + "/page/6/1/1.html";
  const std::string old_url = site_->Root() + "/pic/6/1/1.jpg";
  ASSERT_TRUE(WaitUntil([&] { return cache->FindPictureUrl(page_url) == old_url && cache->FindPicture(old_url); }));
  site_->MovePictures(404);
  ReadHistory(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.ViewerImageControl->Picture(), old_picture);  // kept: no request
  });
  EXPECT_TRUE(form_->CartoonThread->Window()->Prefetcher()->WaitIdle(std::chrono::seconds(20)));
  EXPECT_EQ(site_->Attempts("/pic/6/1/1.jpg"), 1);

  cache->ForgetPicture(old_url);  // evicted
  ReadHistory(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_FALSE(v.PageFailed());
    EXPECT_EQ(site_->Attempts("/pic/6/1/1.jpg"), 2);  // the old address failed once
    EXPECT_NE(v.ViewerImageControl->Picture(), old_picture);
    EXPECT_EQ(v.ViewerImageControl->Picture(), SitePicture(page_url));
  });
  EXPECT_TRUE(WaitUntil([&] { return cache->FindPictureUrl(page_url) == site_->Root() + "/pic/6/1/1-v1.jpg"; }));
}

// Background colour, size mode, wheel and click modes and the window's size and
// state come back after a restart; an opening that changes nothing writes nothing.
TEST_F(ReadingOnWindowTest, TheViewerComesBackAsTheReaderLeftIt) {
  Open();
  const std::string untouched = ReadFile(app_ / "Config.ini");
  ReadHistory(0, [&](TCartoonViewForm& v) { ASSERT_TRUE(Loaded(v)); });
  EXPECT_EQ(ReadFile(app_ / "Config.ini"), untouched);

  const QColor chosen(30, 60, 90);
  ReadHistory(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    QTimer::singleShot(0, &v, [&] {
      ASSERT_TRUE(WaitUntil([] { return qobject_cast<QColorDialog*>(QApplication::activeModalWidget()) != nullptr; }));
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      dialog->setCurrentColor(chosen);
      dialog->accept();
    });
    v.N7->trigger();
    EXPECT_EQ(v.pnl_Work->palette().color(QPalette::Window), chosen);
    v.N1->trigger();
    v.N4->trigger();
    v.N8->trigger();
    v.resize(720, 540);  // within the offscreen screen (800 x 600)
    ASSERT_TRUE(WaitUntil([&] { return v.pnl_Work->size() == QSize(720, 540); }));
  });
  const std::string ini = ReadFile(app_ / "Config.ini");
  for (const char* line : {"ViewerBackColor=1981530", "ViewerSizeMode=3", "ViewerWheelTurnsPages=1",
                           "ViewerClickTurnsPages=1", "ViewerWidth=720", "ViewerHeight=540"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;

  Restart();
  ReadHistory(0, [&](TCartoonViewForm& v) {
    EXPECT_EQ(v.size(), QSize(720, 540));
    EXPECT_EQ(v.pnl_Work->palette().color(QPalette::Window), chosen);
    EXPECT_TRUE(v.N1->isChecked());
    EXPECT_FALSE(v.N2->isChecked());
    EXPECT_EQ(v.ViewerImageControl->FSizeMode, stShowAll);
    EXPECT_EQ(v.State.Wheel, TPageTurnState::WheelMode::TurnPages);
    EXPECT_TRUE(v.N4->isChecked());
    EXPECT_EQ(v.State.Click, TPageTurnState::ClickMode::TurnPage);
    EXPECT_TRUE(v.N8->isChecked());
    ASSERT_TRUE(Loaded(v));
    v.btn_FullScreen->click();
    ASSERT_TRUE(WaitUntil([&] { return v.isFullScreen(); }));
  });
  // Left in full screen, the viewer opens maximised.
  Restart();
  ReadHistory(0, [&](TCartoonViewForm& v) {
    EXPECT_TRUE(WaitUntil([&] { return v.isMaximized(); }));
    EXPECT_FALSE(v.isFullScreen());
    EXPECT_EQ(v.btn_FullScreen->toolTip(), QString::fromUtf16(u"全屏"));
    ASSERT_TRUE(Loaded(v));
    v.showNormal();  // the window manager's restore: back to its normal size
    ASSERT_TRUE(WaitUntil([&] { return !v.isMaximized() && v.size() == QSize(720, 540); }));
  });
  EXPECT_NE(ReadFile(app_ / "Config.ini").find("ViewerMaximized=0"), std::string::npos);
}

// "左旋转" and "右旋转" in the tool bar, "[" and "]" on the keys: a quarter turn
// each, laid out for the page's new shape; the next page comes upright.
TEST_F(ReadingOnWindowTest, RotationFromTheToolBarAndTheKeys) {
  Open();
  ReadHistory(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    EXPECT_FALSE(v.btn_Left->isHidden());
    EXPECT_FALSE(v.btn_Right->isHidden());
    EXPECT_EQ(v.btn_Left->toolTip(), QString::fromUtf16(u"左旋转"));
    EXPECT_EQ(v.btn_Right->toolTip(), QString::fromUtf16(u"右旋转"));
    const QImage upright = v.ViewerImageControl->Picture();
    ASSERT_EQ(upright.size(), QSize(600, 850));
    Key(v, Qt::Key_BracketRight);
    EXPECT_EQ(v.ViewerImageControl->Picture(), upright.transformed(QTransform().rotate(90)));
    EXPECT_EQ(v.ViewerImageControl->FImageWidth, 850);  // fitted for its new shape, not squeezed
    EXPECT_EQ(v.ViewerImageControl->FImageHeight, 600);
    Key(v, Qt::Key_BracketLeft);
    EXPECT_EQ(v.ViewerImageControl->Picture(), upright);
    v.btn_Left->click();
    EXPECT_EQ(v.ViewerImageControl->Picture(), upright.transformed(QTransform().rotate(-90)));
    for (int i = 0; i < 3; ++i) v.btn_Right->click();
    EXPECT_EQ(v.ViewerImageControl->Picture(), upright.transformed(QTransform().rotate(180)));
    EXPECT_EQ(v.ViewerImageControl->FImageHeight, 850);
    // The next page comes turned the same way.
    Key(v, Qt::Key_Right);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.State.FRotateFlip, 2);
    EXPECT_EQ(v.ViewerImageControl->Picture(), SitePicture(v, 1).transformed(QTransform().rotate(180)));
    Key(v, Qt::Key_BracketRight);
    Key(v, Qt::Key_Left);
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.ViewerImageControl->Picture(), upright.transformed(QTransform().rotate(270)));
  });
}

// The caption names the book and the chapter, loading and failed too; after
// going on into a chapter that fails to open, Left goes back to the page the
// reader came from.
TEST_F(ReadingOnWindowTest, CaptionNamesTheBookAndLeftLeavesAChapterThatFailed) {
  Open();
  form_->CartoonThread->ErrorPause = std::chrono::milliseconds(0);
  site_->AddFailRule({0, "/comic/600/2.html", -1});
  OpenBook(0);  // book 600
  ReadChapter(0, [&](TCartoonViewForm& v) {
    ASSERT_TRUE(Loaded(v));
    const int count = v.cb_ImageList->count();
    const QString names = book_name_ + QString::fromUtf16(u" 第1话 ");
    EXPECT_EQ(Title(v), names + Of(1, count));
    Key(v, Qt::Key_End);
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_Right);
    EXPECT_EQ(Title(v), book_name_ + QString::fromUtf16(u" 第2话 章节加载中…"));
    ASSERT_TRUE(WaitUntil([&] { return v.ChapterFailed(); }));
    EXPECT_EQ(Title(v), book_name_ + QString::fromUtf16(u" 第2话 章节加载失败"));
    Key(v, Qt::Key_Left);
    EXPECT_TRUE(informed_.isEmpty());
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(Chapter(v), QString::fromUtf16(u"第1话"));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), count - 1);
    EXPECT_EQ(Title(v), names + Of(count, count));
  });
}

// Auto play goes on into the next chapter as reading on does, and at the book's
// last page it stops: the button shows play again and the notice says why.
TEST_F(ReadingOnWindowTest, AutoPlayGoesOnIntoTheNextChapterAndStopsAtTheBooksEnd) {
  Open();
  OpenBook(0);  // book 600: eight chapters
  ReadChapter(6, [&](TCartoonViewForm& v) {  // 第7话
    ASSERT_TRUE(Loaded(v));
    Key(v, Qt::Key_End);
    ASSERT_TRUE(Loaded(v));
    v.btn_AutoPlay->click();
    // The last page is read down, then 第8话 opens.
    for (int tick = 0; tick < 5 && Chapter(v) != QString::fromUtf16(u"第8话"); ++tick) v.tmr_PlayTimer();
    EXPECT_EQ(Chapter(v), QString::fromUtf16(u"第8话"));
    EXPECT_TRUE(v.tmr_Play->isActive());
    ASSERT_TRUE(Loaded(v));
    EXPECT_EQ(v.cb_ImageList->currentIndex(), 0);
    Key(v, Qt::Key_End);
    ASSERT_TRUE(Loaded(v));
    for (int tick = 0; tick < 5 && v.tmr_Play->isActive(); ++tick) v.tmr_PlayTimer();
    EXPECT_FALSE(v.tmr_Play->isActive());
    EXPECT_EQ(v.btn_AutoPlay->toolTip(), QString::fromUtf16(u"自动翻页"));
    EXPECT_EQ(v.lbl_Notice->text(), QString::fromUtf16(u"已是最后一话"));
    EXPECT_EQ(Chapter(v), QString::fromUtf16(u"第8话"));
    EXPECT_TRUE(informed_.isEmpty());
  });
}
