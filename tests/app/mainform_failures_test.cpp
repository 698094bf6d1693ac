// The main window when the site fails and comes back, driven through the
// events the program receives: what it shows always matches its location, the
// failure is said under it without a message box, and every command works again
// once the site answers.
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QLineEdit>
#include <QMenu>

#include <cmath>
#include <iostream>

#include "catalogue/shared.h"
#include "catalogue/siteclient.h"
#include "mainform_fixture.h"
#include "rawserver.h"

using testsupport::WaitUntil;

namespace {

const char kLetterPath[] = "/folder/folderList2.jsp";

// The books of page 1 of `letter` as the site lists them now.
QStringList SiteLetter(const std::string& root, const std::string& letter) {
  TSiteClient site(root);
  QStringList names;
  int pages = 0;
  site.GetBooks(site.LetterUrl(letter, 1), lsLetter, "name",
                {[&](const std::string& name, const std::string&) { names << FromGbk(TrimText(name)); },
                 [](const std::string&, const std::string&) {}},
                pages);
  return names;
}

class FailuresTest : public MainFormTest {
 protected:
  QStringList RowNames() {
    QStringList names;
    for (int i = 0; i < Rows(); ++i) names << Row(i);
    return names;
  }
  // The rows are the current books, each in its place.
  bool RowsAreTheBooks() {
    auto books = CurrentBooksList();
    if (Rows() != books->Count()) return false;
    for (int i = 0; i < Rows(); ++i)
      if (Row(i) != FromGbk(books->Items(i)->BookName())) return false;
    return true;
  }
  // Nothing waits and no message box is open.
  void ExpectSettled() {
    EXPECT_FALSE(form_->Animator1->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  }
  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
  bool OpensBookAt(int row) {
    const QString name = Row(row);
    DoubleClickRow(row);
    return WaitUntil([&] { return ShowsChaptersOf(name) && !form_->Animator1->isVisible(); }) &&
           Pos().endsWith(name) && form_->JobKind() == jkChapters;
  }
};

const QString kRetry = QString::fromUtf16(u"，请点击“刷新”重试");

TEST_F(FailuresTest, ALetterPageThatFailsSaysSoAndRefreshShowsItOnceTheSiteIsBack) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  ShowList();
  ClickLetter('A');
  ASSERT_TRUE(WaitUntil([&] { return Rows() > 0 && !f.Animator1->isVisible(); }));
  const QStringList letter_a = RowNames();

  // "刷新" answered 503: the rows shown are still the listing's, and open.
  site_.AddFailRule({0, kLetterPath, -1});
  Click(f.btn_Refresh);
  ASSERT_TRUE(WaitUntil([&] { return !FailureShown().isEmpty(); }));
  EXPECT_EQ(FailureShown(), QString::fromUtf16(u"加载失败：HTTP错误[503]") + kRetry);
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：字母索引-A->第1页"));
  EXPECT_EQ(RowNames(), letter_a);
  EXPECT_TRUE(RowsAreTheBooks());
  ExpectSettled();
  ASSERT_TRUE(OpensBookAt(2));
  EXPECT_EQ(FailureShown(), "");  // a request succeeded
  Click(f.btn_Back);

  // The letter B answered 503: no rows of A under B's location.
  ClickLetter('B');
  ASSERT_TRUE(WaitUntil([&] { return !FailureShown().isEmpty(); }));
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：字母索引-B->第1页"));
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(RowsAreTheBooks());
  EXPECT_EQ(f.cb_BooksList->count(), 0);  // A's pages are not B's
  ExpectSettled();

  // The site is back: "刷新" shows B's page, whose rows open their books.
  site_.ClearFailRules();
  Click(f.btn_Refresh);
  ASSERT_TRUE(WaitUntil([&] { return Rows() > 0 && FailureShown().isEmpty(); }));
  EXPECT_EQ(RowNames(), SiteLetter(site_.Root(), "B"));
  EXPECT_TRUE(RowsAreTheBooks());
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：字母索引-B->第1页"));
  EXPECT_GT(f.cb_BooksList->count(), 0);
  ExpectSettled();
  EXPECT_TRUE(OpensBookAt(3));
}

TEST_F(FailuresTest, ASearchTheSiteRefusesSaysSoAndTheNextCommandWorks) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  ShowList();
  const QSize size = f.size();
  // Typed into the search box and sent with Enter: far too long an address for the site.
  f.edt_Sourch->setText(QString(3000, QChar(0x6F2B)));  // "漫"
  QTest::keyClick(f.edt_Sourch, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return !FailureShown().isEmpty(); }));
  EXPECT_EQ(FailureShown(), QString::fromUtf16(u"加载失败：HTTP错误[414]") + kRetry);
  EXPECT_TRUE(Pos().startsWith(QString::fromUtf16(u"当前位置：搜索漫画名-漫漫漫")));
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(f.size(), size);  // the long location does not widen the window
  ExpectSettled();

  ClickLetter('C');
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 20 && FailureShown().isEmpty(); }));
  EXPECT_TRUE(RowsAreTheBooks());
  ExpectSettled();
}

// A book whose chapters fail returns to its books, which open as soon as the
// site answers again; "刷新" opens the book that failed.
TEST_F(FailuresTest, ABookThatFailsToOpenLeavesItsBooksOpenable) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  ShowList();
  const QString latest = QString::fromUtf16(u"当前位置：最新画册->");
  const QStringList books = RowNames();

  site_.SetFailPercent(100);
  DoubleClickRow(0);
  ASSERT_TRUE(WaitUntil([&] { return !FailureShown().isEmpty(); }));
  EXPECT_EQ(f.JobKind(), jkListing);
  EXPECT_EQ(Pos(), latest);
  EXPECT_EQ(RowNames(), books);
  EXPECT_TRUE(RowsAreTheBooks());
  EXPECT_EQ(f.lv_BooksList->currentItem(), f.lv_BooksList->topLevelItem(0));
  EXPECT_TRUE(f.pnl_Page->isVisibleTo(&f));
  ExpectSettled();

  site_.SetFailPercent(0);
  EXPECT_TRUE(OpensBookAt(5));
  EXPECT_EQ(FailureShown(), "");
  Click(f.btn_Back);
  EXPECT_EQ(Pos(), latest);

  site_.SetFailPercent(100);
  DoubleClickRow(0);
  ASSERT_TRUE(WaitUntil([&] { return !FailureShown().isEmpty(); }));
  site_.SetFailPercent(0);
  Click(f.btn_Refresh);
  ASSERT_TRUE(WaitUntil([&] { return ShowsChaptersOf(books[0]) && FailureShown().isEmpty(); }));
  EXPECT_EQ(Pos(), latest + books[0]);
  ExpectSettled();
}

TEST_F(FailuresTest, ADeletedFavouriteLeavesTheListShownAndEveryRowOpensItsOwnBook) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  ShowList();
  for (int row : {0, 1, 2}) {  // "添加收藏" from the list's menu
    f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(row));
    f.ta_AddFavorites->trigger();
  }
  const QStringList favourites = {Row(0), Row(1), Row(2)};
  DoubleClick(f.tv_Favorites_List, 0);
  ASSERT_TRUE(WaitUntil([&] { return ShowsChaptersOf(favourites[0]); }));
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：我的收藏->") + favourites[0]);
  Click(f.btn_Back);
  ASSERT_EQ(RowNames(), favourites);

  // "删除收藏" from the tree's menu on the second favourite.
  f.tv_Favorites_List->setCurrentItem(f.tv_Favorites_List->topLevelItem(1));
  f.ta_DelFavorites->trigger();
  EXPECT_EQ(RowNames(), (QStringList{favourites[0], favourites[2]}));
  EXPECT_TRUE(RowsAreTheBooks());
  EXPECT_EQ(f.tv_Favorites_List->topLevelItemCount(), 2);

  // The row that now shows the third opens the third: its chapters lie in its folder.
  ASSERT_TRUE(OpensBookAt(1));
  auto open = f.Browsing().OpenBook;
  const std::string folder = open->BookUrl().substr(0, open->BookUrl().find("index.html"));
  auto chapters = open->Chapters();
  for (int i = 0; i < chapters->Count(); ++i) EXPECT_EQ(chapters->Items(i)->ChaptersUrl().rfind(folder, 0), 0u);

  // Deleted while its own chapters are shown: they stay, and open its chapter.
  f.tv_Favorites_List->setCurrentItem(f.tv_Favorites_List->topLevelItem(1));
  f.ta_DelFavorites->trigger();
  EXPECT_TRUE(ShowsChaptersOf(favourites[2]));
  DoubleClickRow(0);
  EXPECT_EQ(viewers_, 1);
  EXPECT_EQ(CurrentChaptersList(), chapters);
  // The history names the book and the chapter read.
  const QString read = f.tv_History->topLevelItem(0)->text(0);
  EXPECT_TRUE(read.startsWith(favourites[2])) << read.toStdString();
  EXPECT_TRUE(read.endsWith(FromGbk(chapters->Items(0)->ChaptersName()))) << read.toStdString();
}

TEST_F(FailuresTest, TheAnimationShowsExactlyWhileTheWindowWaits) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30 && f.WelcomeState() == TMainForm::wlShown; }));
  ShowList();
  EXPECT_FALSE(f.Animator1->isVisible());
  const QStringList books = RowNames();
  const int runs = f.CartoonThread->JobsRun();
  const long asked = site_.Requests();
  site_.HoldRequests(true);
  DoubleClickRow(0);
  ASSERT_TRUE(WaitUntil([&] { return site_.Requests() > asked; }));  // its chapters are on their way
  EXPECT_TRUE(f.Animator1->isVisible());
  EXPECT_EQ(Rows(), 0);  // the books went with the location's step
  Click(f.btn_Back);
  EXPECT_FALSE(f.Animator1->isVisible());
  EXPECT_EQ(RowNames(), books);
  site_.HoldRequests(false);
  ASSERT_TRUE(WaitUntil([&] { return f.CartoonThread->JobsRun() > runs; }));
  QApplication::processEvents();
  EXPECT_FALSE(f.Animator1->isVisible());
  EXPECT_EQ(RowNames(), books);
  EXPECT_EQ(f.JobKind(), jkListing);
}

TEST_F(FailuresTest, EnterOpensTheSelectedRowAndANewListingStartsAtTheTop) {
  TMainForm& f = Open();
  f.resize(844, 330);  // a few rows fit: a letter page and a long book's chapters scroll
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  ShowList();
  QScrollBar* bar = f.lv_BooksList->verticalScrollBar();
  ClickLetter('C');
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 20 && !f.Animator1->isVisible(); }));
  f.lv_BooksList->scrollToBottom();
  const int bottom = bar->value();
  ASSERT_GT(bottom, 0);

  Click(f.btn_Refresh);  // the same listing again keeps its place
  ASSERT_TRUE(WaitUntil([&] { return f.CartoonThread->JobsRun() >= 3 && !f.Animator1->isVisible(); }));
  EXPECT_EQ(bar->value(), bottom);
  ClickLetter('D');  // a new one starts at its first row
  ASSERT_TRUE(WaitUntil([&] { return f.CartoonThread->JobsRun() >= 4 && Rows() > 10 && !f.Animator1->isVisible(); }));
  EXPECT_EQ(bar->value(), 0);

  // Enter on a book far down whose chapters are more than the list shows.
  auto books = CurrentBooksList();
  int row = Rows() - 1;
  for (; row > 0; --row) {
    int chapters = 0;
    TSiteClient(site_.Root()).GetChapters(books->Items(row)->BookUrl(), {[&](auto&, auto&) { ++chapters; }, [](auto&, auto&) {}});
    if (chapters >= 8) break;
  }
  const QString name = Row(row);
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(row));
  QTest::keyClick(f.lv_BooksList, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return ShowsChaptersOf(name) && bar->maximum() > 0; }));
  // "后退" shows the book left, far down; its chapters again from memory start at the top.
  Click(f.btn_Back);
  EXPECT_EQ(f.lv_BooksList->currentItem(), f.lv_BooksList->topLevelItem(row));
  ASSERT_TRUE(WaitUntil([&] { return bar->value() > 0; }, 2000));
  QTest::keyClick(f.lv_BooksList, Qt::Key_Enter);
  ASSERT_TRUE(ShowsChaptersOf(name));
  QApplication::processEvents();  // the list lays its rows out
  EXPECT_EQ(bar->value(), 0);

  // Enter on a chapter reads it; on a history entry, reads it again.
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(1));
  QTest::keyClick(f.lv_BooksList, Qt::Key_Return);
  EXPECT_EQ(viewers_, 1);
  EXPECT_EQ(f.tv_History->topLevelItemCount(), 1);
  f.tv_History->setCurrentItem(f.tv_History->topLevelItem(0));
  QTest::keyClick(f.tv_History, Qt::Key_Return);
  EXPECT_EQ(viewers_, 2);
}

// WCAG contrast between two colours, 1 to 21.
double Contrast(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the selected row's text with its background, as painted: the
// background is the row's commonest colour, the text the colour farthest from it.
double SelectedRowContrast(QTreeWidget* view, int row) {
  QTreeWidgetItem* item = view->topLevelItem(row);
  view->setCurrentItem(item);
  const QRect rect = view->visualItemRect(item).adjusted(0, 1, 0, -2);  // clear of the separator
  const QImage image = view->viewport()->grab(rect).toImage();
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  QColor background;
  int most = 0;
  for (const auto& [rgb, n] : counts)
    if (n > most) most = n, background = QColor(rgb);
  double best = 1;
  for (const auto& [rgb, n] : counts) best = std::max(best, Contrast(background, QColor(rgb)));
  return best;
}

TEST_F(FailuresTest, TheSelectedRowIsReadableWhetherTheWindowIsActiveOrNot) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  ShowList();
  QWidget other;  // takes the focus from the main window
  for (bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    QWidget* window = active ? static_cast<QWidget*>(&f) : &other;
    window->show();
    window->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return f.isActiveWindow() == active; }, 5000));
    for (int row : {0, 3}) EXPECT_GE(SelectedRowContrast(f.lv_BooksList, row), 3.0) << "row " << row;
  }
}

// The site fails from the start: the welcome page says so with a link that
// loads it again, and it loads again when the user comes back to its tab; the
// latest books say so too, and "刷新" brings them once the site is back.
TEST_F(FailuresTest, TheWelcomePageSaysItFailedAndLoadsAgain) {
  site_.AddFailRule({0, "/", -1});  // the site's home page: the welcome page and the latest books
  TMainForm& f = Open();
  f.show();
  // Both have asked the site (the latest books fail too), so the count below is the link's.
  ASSERT_TRUE(WaitUntil([&] { return f.WelcomeState() == TMainForm::wlFailed && !f.Browsing().Failure.empty(); }));
  EXPECT_TRUE(f.wb_Welcome->toPlainText().contains(QString::fromUtf16(u"欢迎页面加载失败：HTTP错误[503]")));
  EXPECT_EQ(f.pgc_Welcome->currentWidget(), f.wb_Welcome);

  // The link, clicked while the site still fails: asked again, failed again.
  const int asked = site_.Attempts("/");
  const QPoint link = LinkAt(f.wb_Welcome, "quillvex:reload");
  ASSERT_NE(link, QPoint(-1, -1));
  QTest::mouseClick(f.wb_Welcome->viewport(), Qt::LeftButton, {}, link);
  EXPECT_EQ(f.WelcomeState(), TMainForm::wlLoading);
  ASSERT_TRUE(WaitUntil([&] { return f.WelcomeState() == TMainForm::wlFailed; }));
  EXPECT_EQ(site_.Attempts("/"), asked + 1);

  // The latest books failed as well, said on the list's tab.
  QTabBar* tabs = f.pgc_Work->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  ASSERT_TRUE(WaitUntil([&] { return !FailureShown().isEmpty(); }));
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：最新画册->"));
  EXPECT_EQ(Rows(), 0);

  // The site is back: the welcome tab loads again, "刷新" lists the books.
  site_.ClearFailRules();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
  ASSERT_TRUE(WaitUntil([&] { return f.WelcomeState() == TMainForm::wlShown; }));
  EXPECT_FALSE(f.wb_Welcome->toPlainText().contains(QString::fromUtf16(u"失败")));
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  Click(f.btn_Refresh);
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30 && FailureShown().isEmpty(); }));
  EXPECT_TRUE(RowsAreTheBooks());
  ExpectSettled();
}

// The welcome page is fetched, converted and parsed off the window's thread:
// the window answers events all along (the longest wait between two turns of
// its event loop, taking the document, is printed) and only takes the finished
// page. A page over 2 MiB is offered as a link that opens it in the browser.
TEST_F(FailuresTest, TheWelcomePageNeverHoldsTheWindowAndALargeOneIsALink) {
  std::string page;
  for (int i = 0; page.size() < (1u << 20) / 2; ++i) page += "<p>welcome line " + std::to_string(i) + "</p>\r\n";
  testsupport::RawServer server([&](testsupport::RawConnection& c) {
    if (c.Target() == "/big") {
      c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13631488\r\n\r\n");
      return;
    }
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\n\r\n" + page);
  });
  for (const std::string path : {"/page", "/big"}) {
    SCOPED_TRACE(path);
    form_.reset();
    testsupport::WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=" + site_.Root() + "\r\nAutoRun=0\r\nWelcomeUrl=" +
                                                    server.Url(path) + "\r\n");
    TMainForm& f = Open();
    f.show();
    QElapsedTimer since;
    qint64 longest = 0;
    int turns_while_loading = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      longest = std::max(longest, since.restart());
      if (f.WelcomeState() == TMainForm::wlLoading) ++turns_while_loading;
    });
    since.start();
    probe.start(5);
    ASSERT_TRUE(WaitUntil([&] { return f.WelcomeState() != TMainForm::wlLoading; }));
    probe.stop();
    std::cout << path << ": the longest wait of the window's event loop: " << longest << " ms" << std::endl;
    EXPECT_EQ(f.WelcomeState(), TMainForm::wlShown);
    if (path == "/page") {
      EXPECT_GT(turns_while_loading, 0);  // the window's loop ran while the page was read
      EXPECT_TRUE(f.wb_Welcome->toPlainText().contains("welcome line 1000"));
    } else {
      EXPECT_EQ(f.wb_Welcome->toPlainText().trimmed(), QString::fromUtf16(u"打开最新信息"));
      EXPECT_NE(LinkAt(f.wb_Welcome, QString::fromStdString(server.Url(path))), QPoint(-1, -1));
    }
  }
}

}  // namespace
