// The main window as a reader uses it, through the events it receives: rows
// acted on only while selected, context menus that offer what applies where
// they open, the welcome page's links, empty and paged listings, the keys and
// mouse buttons of a browser, and the window's size and place kept.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>

#include "app/messagebox.h"
#include "catalogue/shared.h"
#include "mainform_fixture.h"

using testsupport::ReadFile;
using testsupport::WaitUntil;
using testsupport::WriteFile;

namespace {

class ReaderTest : public MainFormTest {
 protected:
  // Opened, shown, on the list's tab with the latest books.
  TMainForm& Ready() {
    TMainForm& f = Open();
    f.show();
    f.activateWindow();
    EXPECT_TRUE(WaitUntil([&] { return Rows() == 30 && f.WelcomeState() == TMainForm::wlShown; }));
    ShowList();
    return f;
  }
  static QPoint RowAt(QTreeWidget* view, int row) {
    return view->visualItemRect(view->topLevelItem(row)).center();
  }
  static QPoint BelowRows(QTreeWidget* view) { return {10, view->viewport()->height() - 4}; }
  static void Click(QTreeWidget* view, QPoint at) { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at); }
  // A right click as the window system delivers it: the press, then the menu event.
  static void RightClick(QTreeWidget* view, QPoint at) {
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &menu);
  }
  // The texts of the open menu's commands; empty when it did not open.
  static QStringList Shown(QMenu* menu) {
    QStringList texts;
    if (!menu->isVisible()) return texts;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isVisible()) texts << a->text();
    return texts;
  }
  // A click on the command `text` of the open menu.
  static void Choose(QMenu* menu, const char16_t* text) {
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf16(text)) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
    ADD_FAILURE() << "no command " << QString::fromUtf16(text).toStdString();
  }
  static QStringList Texts(std::initializer_list<const char16_t*> texts) {
    QStringList out;
    for (const char16_t* t : texts) out << QString::fromUtf16(t);
    return out;
  }
  bool ChapterRows() { return Rows() > 0 && Row(0).startsWith(QString::fromUtf16(u"第")); }
  // A search for "漫画传说", which finds four books: the list has room below them.
  bool FewBooks() {
    form_->edt_Sourch->setText(QString::fromUtf16(u"漫画传说"));
    QTest::keyClick(form_->edt_Sourch, Qt::Key_Return);
    return WaitUntil([&] { return Rows() == 4 && !form_->Animator1->isVisible(); });
  }
};

// Click a row, click below the rows: its highlight goes, and delete, Enter and
// "添加收藏" act on nothing; the store files stay as they were, byte for byte.
TEST_F(ReaderTest, WithTheSelectionClearedNothingIsDeletedOpenedOrAdded) {
  WriteFile(app_ / "MyHistory.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<History>\r\n"
            "  <CTChaptersList ChaptersName=\"h0\" ChaptersUrl=\"" + site_.Root() + "/comic/1/1.html\"/>\r\n"
            "</History>\r\n");
  TMainForm& f = Ready();
  for (int row : {0, 1}) {
    f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(row));
    f.ta_AddFavoritesExecute();
  }
  const std::string favourites = ReadFile(app_ / "MyFavorites.xml");
  const std::string history = ReadFile(app_ / "MyHistory.xml");
  f.gb_MyBox->setCurrentIndex(1);  // "我的收藏"
  QApplication::processEvents();

  struct Tree {
    QTreeWidget* view;
    QAction* remove;
  } trees[] = {{f.tv_Favorites_List, f.ta_DelFavorites}, {f.tv_History, f.ta_DelHistory}};
  for (const Tree& t : trees) {
    SCOPED_TRACE(t.view->objectName().toStdString());
    f.gb_MyBox->setCurrentWidget(t.view);
    QApplication::processEvents();
    Click(t.view, RowAt(t.view, 0));
    ASSERT_TRUE(t.view->topLevelItem(0)->isSelected());
    Click(t.view, BelowRows(t.view));
    ASSERT_FALSE(t.view->topLevelItem(0)->isSelected());
    t.remove->trigger();
    QTest::keyClick(t.view, Qt::Key_Return);
    EXPECT_EQ(viewers_, 0);
    EXPECT_EQ(f.JobKind(), jkListing);
  }
  EXPECT_EQ(f.tv_Favorites_List->topLevelItemCount(), 2);
  EXPECT_EQ(f.tv_History->topLevelItemCount(), 1);
  EXPECT_EQ(ReadFile(app_ / "MyFavorites.xml"), favourites);
  EXPECT_EQ(ReadFile(app_ / "MyHistory.xml"), history);

  // The list: nothing selected, nothing added.
  ASSERT_TRUE(FewBooks());
  Click(f.lv_BooksList, RowAt(f.lv_BooksList, 2));
  Click(f.lv_BooksList, BelowRows(f.lv_BooksList));
  f.ta_AddFavoritesExecute();
  EXPECT_EQ(ReadFile(app_ / "MyFavorites.xml"), favourites);
}

// Each tree's menu holds the commands that apply where it opens, each doing
// what it says; below the rows, where nothing applies, no menu opens.
TEST_F(ReaderTest, ContextMenusOfferWhatAppliesWhereTheyOpen) {
  TMainForm& f = Ready();
  ASSERT_TRUE(FewBooks());
  QTreeWidget* list = f.lv_BooksList;
  const std::string first_url = CurrentBooksList()->Items(0)->BookUrl();

  RightClick(list, BelowRows(list));
  EXPECT_EQ(Shown(f.PopupMenu1), QStringList());
  RightClick(list, RowAt(list, 0));
  EXPECT_EQ(Shown(f.PopupMenu1), Texts({u"打开", u"添加收藏", u"复制地址"}));
  Choose(f.PopupMenu1, u"复制地址");
  EXPECT_EQ(QApplication::clipboard()->text(), FromGbk(first_url));
  RightClick(list, RowAt(list, 1));
  Choose(f.PopupMenu1, u"添加收藏");
  ASSERT_EQ(f.Favorites->FBooks->Count(), 1);
  EXPECT_EQ(FromGbk(f.Favorites->FBooks->Items(0)->BookName()), Row(1));
  RightClick(list, RowAt(list, 0));
  Choose(f.PopupMenu1, u"打开");
  ASSERT_TRUE(WaitUntil([&] { return ChapterRows(); }));

  // Chapters: a chapter's commands, and the book they belong to.
  RightClick(list, RowAt(list, 1));
  EXPECT_EQ(Shown(f.PopupMenu1), Texts({u"阅读", u"复制地址", u"添加收藏", u"下载", u"下载全部"}));
  Choose(f.PopupMenu1, u"复制地址");
  EXPECT_EQ(QApplication::clipboard()->text(), FromGbk(f.Browsing().OpenBook->Chapters()->Items(1)->ChaptersUrl()));
  RightClick(list, BelowRows(list));
  EXPECT_EQ(Shown(f.PopupMenu1), Texts({u"添加收藏", u"下载全部"}));
  Choose(f.PopupMenu1, u"添加收藏");
  EXPECT_EQ(f.Favorites->FBooks->Count(), 2);
  RightClick(list, RowAt(list, 1));
  Choose(f.PopupMenu1, u"阅读");
  EXPECT_EQ(viewers_, 1);
  ASSERT_EQ(f.tv_History->topLevelItemCount(), 1);

  // The favourites.
  QTreeWidget* favourites = f.tv_Favorites_List;
  f.gb_MyBox->setCurrentWidget(favourites);
  QApplication::processEvents();
  RightClick(favourites, BelowRows(favourites));
  // Below the rows only what acts on the whole tree.
  EXPECT_EQ(Shown(f.pm_Favorites), Texts({u"检查更新", u"导出收藏和历史…", u"导入收藏和历史…"}));
  f.pm_Favorites->close();
  RightClick(favourites, RowAt(favourites, 0));
  EXPECT_EQ(Shown(f.pm_Favorites),
            Texts({u"打开", u"删除收藏", u"复制地址", u"检查更新", u"导出收藏和历史…", u"导入收藏和历史…"}));
  Choose(f.pm_Favorites, u"复制地址");
  EXPECT_EQ(QApplication::clipboard()->text(), FromGbk(f.Favorites->FBooks->Items(0)->BookUrl()));
  RightClick(favourites, RowAt(favourites, 1));
  Choose(f.pm_Favorites, u"打开");
  ASSERT_TRUE(WaitUntil([&] { return ShowsChaptersOf(favourites->topLevelItem(1)->text(0)); }));
  RightClick(favourites, RowAt(favourites, 0));
  Choose(f.pm_Favorites, u"删除收藏");
  EXPECT_EQ(favourites->topLevelItemCount(), 1);
  EXPECT_EQ(f.Favorites->FBooks->Count(), 1);

  // The history.
  QTreeWidget* history = f.tv_History;
  f.gb_MyBox->setCurrentWidget(history);
  QApplication::processEvents();
  RightClick(history, RowAt(history, 0));
  EXPECT_EQ(Shown(f.pm_History), Texts({u"阅读", u"删除最新浏览", u"复制地址"}));
  Choose(f.pm_History, u"复制地址");
  EXPECT_EQ(QApplication::clipboard()->text(), FromGbk(f.History->FChapters->Items(0)->ChaptersUrl()));
  RightClick(history, RowAt(history, 0));
  Choose(f.pm_History, u"阅读");
  EXPECT_EQ(viewers_, 2);
  RightClick(history, RowAt(history, 0));
  Choose(f.pm_History, u"删除最新浏览");
  EXPECT_EQ(history->topLevelItemCount(), 0);
  EXPECT_EQ(ReadFile(app_ / "MyHistory.xml").find("CTChaptersList"), std::string::npos);
  RightClick(history, BelowRows(history));
  EXPECT_EQ(Shown(f.pm_History), QStringList());
}

// A link of the welcome page to a book of the site opens its chapters in the
// list's tab; a link elsewhere goes to the desktop's browser.
TEST_F(ReaderTest, WelcomePageLinksOpenTheirBook) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return f.WelcomeState() == TMainForm::wlShown; }));
  ASSERT_EQ(f.pgc_Work->currentIndex(), 0);
  const QString href = "/comic/590/index.html";  // among the latest books
  const QPoint link = LinkAt(f.wb_Welcome, href);
  ASSERT_NE(link, QPoint(-1, -1));
  QTest::mouseClick(f.wb_Welcome->viewport(), Qt::LeftButton, {}, link);
  EXPECT_EQ(f.pgc_Work->currentIndex(), 1);
  ASSERT_TRUE(WaitUntil([&] { return ChapterRows() && !f.Animator1->isVisible(); }));
  auto book = f.Browsing().OpenBook;
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->BookUrl(), site_.Root() + "/comic/590/index.html");
  EXPECT_TRUE(ShowsChaptersOf(FromGbk(book->BookName())));
  EXPECT_TRUE(book->BookName().find("590") != std::string::npos) << book->BookName();  // the link's text
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：最新信息->") + FromGbk(book->BookName()));
  f.btn_BackClick();
  EXPECT_EQ(Rows(), 1);  // the book the link named

  f.pgc_Work->setCurrentIndex(0);
  f.wb_Welcome->setHtml("<p><a href=\"https://example.org/news\">news</a></p>");
  QTest::mouseClick(f.wb_Welcome->viewport(), Qt::LeftButton, {}, LinkAt(f.wb_Welcome, "https://example.org/news"));
  EXPECT_EQ(opened_urls_, std::vector<std::string>{"https://example.org/news"});
  EXPECT_EQ(f.pgc_Work->currentIndex(), 0);
}

// A search that finds nothing says so in the list's place; a search of several
// pages is paged by the page bar and the page box, a listing of one page is not.
TEST_F(ReaderTest, EmptySearchSaysSoAndSearchesArePaged) {
  TMainForm& f = Ready();
  EXPECT_FALSE(f.cb_BooksList->isEnabled());  // the latest books: one page
  EXPECT_FALSE(f.btn_Next->isEnabled());

  f.edt_Sourch->setText(QString::fromUtf16(u"没有这本书"));
  QTest::keyClick(f.edt_Sourch, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return f.lbl_Empty->isVisible(); }));
  EXPECT_EQ(f.lbl_Empty->text(), QString::fromUtf16(u"没有找到相关漫画"));
  EXPECT_FALSE(f.lv_BooksList->isVisible());
  EXPECT_FALSE(f.cb_BooksList->isEnabled());

  // 86 books of 鸟山明, 30 on a page.
  QTest::mouseClick(f.rb_Author, Qt::LeftButton);
  f.edt_Sourch->setText(QString::fromUtf16(u"鸟山明"));
  QTest::keyClick(f.edt_Sourch, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30 && f.cb_BooksList->count() == 3 && !f.Animator1->isVisible(); }));
  EXPECT_TRUE(f.lv_BooksList->isVisible());
  EXPECT_TRUE(f.cb_BooksList->isEnabled());
  EXPECT_FALSE(f.btn_Pior->isEnabled());
  const QString first = Row(0);
  QTest::mouseClick(f.btn_Next, Qt::LeftButton);
  EXPECT_EQ(f.CartoonThread->Job().PageIndex, 2);
  EXPECT_EQ(f.CartoonThread->Job().ListSource, lsSearch);
  EXPECT_EQ(f.CartoonThread->Job().SearchType, "author");
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：搜索作者-鸟山明->第2页"));
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30 && !f.Animator1->isVisible(); }));
  EXPECT_NE(Row(0), first);
  EXPECT_EQ(f.cb_BooksList->currentIndex(), 1);
  f.cb_BooksList->setCurrentIndex(2);
  emit f.cb_BooksList->activated(2);
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 26 && !f.Animator1->isVisible(); }));
  EXPECT_FALSE(f.btn_Next->isEnabled());
  EXPECT_EQ(site_.Requests("/Result"), 4);  // the empty search and three pages, each once
}

// "后退" by Alt+Left, Backspace and the mouse's back button; "前进" by Alt+Right
// and the forward button; "刷新" by F5 and Ctrl+R. Backspace in the search box edits it.
TEST_F(ReaderTest, BackForwardAndRefreshByKeysAndMouseButtons) {
  TMainForm& f = Ready();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.lv_BooksList->setFocus();
  const QString latest = Pos();
  auto open_first = [&] {
    DoubleClickRow(0);
    return WaitUntil([&] { return ChapterRows() && !f.Animator1->isVisible(); });
  };
  auto back_to_books = [&] { return f.JobKind() == jkListing && Pos() == latest && Rows() == 30; };

  ASSERT_TRUE(open_first());
  QTest::keyClick(f.lv_BooksList, Qt::Key_Left, Qt::AltModifier);
  EXPECT_TRUE(back_to_books());
  QTest::keyClick(f.lv_BooksList, Qt::Key_Right, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return ChapterRows() && !f.Animator1->isVisible(); }));
  QTest::keyClick(f.lv_BooksList, Qt::Key_Backspace);
  EXPECT_TRUE(back_to_books());
  QTest::mousePress(f.lv_BooksList->viewport(), Qt::ForwardButton, {}, RowAt(f.lv_BooksList, 3));
  ASSERT_TRUE(WaitUntil([&] { return ChapterRows() && !f.Animator1->isVisible(); }));
  QTest::mousePress(f.lv_BooksList->viewport(), Qt::BackButton, {}, RowAt(f.lv_BooksList, 0));
  EXPECT_TRUE(back_to_books());

  for (Qt::Key key : {Qt::Key_F5, Qt::Key_R}) {
    const int runs = f.CartoonThread->JobsRun();
    QTest::keyClick(f.lv_BooksList, key, key == Qt::Key_R ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_TRUE(f.Animator1->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return f.CartoonThread->JobsRun() > runs && !f.Animator1->isVisible(); }));
  }

  ASSERT_TRUE(open_first());
  f.edt_Sourch->setFocus();
  f.edt_Sourch->setText("abc");
  f.edt_Sourch->end(false);
  QTest::keyClick(f.edt_Sourch, Qt::Key_Backspace);
  EXPECT_EQ(f.edt_Sourch->text(), "ab");
  EXPECT_EQ(f.JobKind(), jkChapters);
}

// The window cannot be made so small that a control is out of reach; its size,
// place, maximised state and the side panel's width come back after a restart.
TEST_F(ReaderTest, SizePlaceAndPanelWidthAreKept) {
  TMainForm& f = Ready();
  const QSize least = f.minimumSize();
  for (QWidget* w : std::initializer_list<QWidget*>{f.Letters.back(), f.btn_Sourch, f.btn_Set})
    EXPECT_LE(w->mapTo(&f, QPoint(w->width(), 0)).x(), least.width()) << w->objectName().toStdString();
  f.resize(611, 261);
  EXPECT_GE(f.width(), least.width());
  EXPECT_GE(f.height(), least.height());

  const QRect area = f.screen()->availableGeometry();
  const QRect kept(area.x() + 2, area.y() + 20, std::min(area.width() - 4, least.width() + 40),
                   std::min(area.height() - 20, least.height() + 60));
  ASSERT_GE(kept.width(), least.width());
  f.setGeometry(kept);
  f.spl_Browse->setSizes({260, kept.width() - 260});
  QApplication::processEvents();
  const int panel = f.spl_Browse->sizes().front();
  f.close();
  const std::string config = ReadFile(app_ / "Config.ini");
  for (const std::string& key : {"MainWidth=" + std::to_string(kept.width()), "MainHeight=" + std::to_string(kept.height()),
                                 std::string("SidePanelWidth=") + std::to_string(panel)})
    EXPECT_NE(config.find(key), std::string::npos) << key << " in " << config;
  form_.reset();

  TMainForm& again = Open();
  again.show();
  QApplication::processEvents();
  EXPECT_EQ(again.geometry(), kept);
  ShowList();  // the panel is laid out when its tab shows
  EXPECT_EQ(again.spl_Browse->sizes().front(), panel);
  again.showMaximized();
  again.close();
  form_.reset();

  TMainForm& maximised = Open();
  EXPECT_TRUE(maximised.windowState() & Qt::WindowMaximized);
  maximised.show();
  maximised.showNormal();
  QApplication::processEvents();
  EXPECT_EQ(maximised.geometry(), kept);
}

// Names cut short in the middle, read whole in the tool tip with their address;
// the letter listed is marked.
TEST_F(ReaderTest, LongNamesHaveToolTipsAndTheListedLetterIsMarked) {
  TMainForm& f = Ready();
  EXPECT_EQ(f.lv_BooksList->textElideMode(), Qt::ElideMiddle);
  auto book = CurrentBooksList()->Items(0);
  const QString tip = f.lv_BooksList->topLevelItem(0)->toolTip(0);
  EXPECT_TRUE(tip.contains(FromGbk(book->BookName())) && tip.contains(FromGbk(book->BookUrl()))) << tip.toStdString();

  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.ta_AddFavoritesExecute();
  f.gb_MyBox->setCurrentWidget(f.tv_Favorites_List);
  QApplication::processEvents();
  QTreeWidget* tree = f.tv_Favorites_List;
  const QPoint at = RowAt(tree, 0);
  QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &help);
  EXPECT_TRUE(QToolTip::text().contains(FromGbk(book->BookUrl()))) << QToolTip::text().toStdString();

  auto marked = [&] {
    QString letters;
    for (QLabel* l : f.Letters)
      if (l->property("current").toBool()) letters += l->text();
    return letters;
  };
  EXPECT_EQ(marked(), "");
  ClickLetter('C');
  EXPECT_EQ(marked(), "C");
  f.ta_GetBooksListByUpdateExecute();
  EXPECT_EQ(marked(), "");
}

// A question with a short text still leaves the window manager room for the
// whole title beside its buttons.
TEST(MessageBox, IsWideEnoughForItsTitle) {
  int width = 0;
  QTimer::singleShot(0, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      width = box->width();
      box->close();
    }
  });
  ShowMessageBox(nullptr, QMessageBox::Question, "Quillvex", "?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_GE(width, 320);
}

}  // namespace
