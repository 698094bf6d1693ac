// The main window under Qt's offscreen platform, with the real
// worker and the sample site.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "catalogue/shared.h"
#include "catalogue/siteclient.h"
#include "mainform_fixture.h"
#include "rawserver.h"

using testsupport::Exists;
using testsupport::WaitUntil;
using testsupport::WriteFile;

TEST_F(MainFormTest, StartUpLayoutAndLeftovers) {
  WriteFile(app_ / "Update/x.dat", "x");
  WriteFile(app_ / "Renewal.Ini", "x");
  TMainForm& f = Open();
  EXPECT_EQ(f.Letters.size(), 26u);
  EXPECT_EQ(f.Letters[12]->text(), "M");
  EXPECT_EQ(f.Letters[12]->pos(), QPoint(376, 8));
  EXPECT_EQ(f.size(), QSize(844, 633));
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));  // the latest books
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：最新画册->"));
  // The update check ran after the window showed; nothing waits, so the
  // leftovers are gone once it has ended.
  ASSERT_TRUE(WaitUntil([&] { return !f.UpdateCheckRunning(); }));
  EXPECT_FALSE(Exists(app_ / "Update"));
  EXPECT_FALSE(Exists(app_ / "Renewal.Ini"));
  ASSERT_TRUE(WaitUntil([&] { return f.WelcomeState() == TMainForm::wlShown; }));

  f.btn_FlashClick();
  EXPECT_EQ(f.pgc_Welcome->currentWidget(), f.ts_Building);
  ASSERT_TRUE(WaitUntil([&] { return f.pgc_Welcome->currentWidget() == f.wb_Welcome; }, 3000));
}

TEST_F(MainFormTest, AcceptedUpdateHandsOver) {
  WriteFile(app_ / "Update/Renewal.Ini", "[FileVer]\r\na=2.0.0.0\r\n");
  WriteFile(app_ / "Patchmule", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(app_ / "Patchmule", std::filesystem::perms::owner_all);
  update_.yes = true;
  TMainForm& f = Open();
  EXPECT_FALSE(f.FHandedOver);  // asked only once the window shows
  EXPECT_EQ(update_.asked, 0);
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return f.FHandedOver; }));
  EXPECT_EQ(update_.asked, 1);
  EXPECT_TRUE(Exists(app_ / "Update/Renewal.Ini"));  // nothing cleaned up
}

// Updates found while the reader is in the viewer are asked about when it
// closes, never over it.
TEST_F(MainFormTest, TheUpdateQuestionWaitsForTheViewerToClose) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30 && !f.UpdateCheckRunning(); }));
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.lv_BooksListDblClick();  // a book
  ASSERT_TRUE(WaitUntil([&] { return Rows() > 0 && Row(0).startsWith(QString::fromUtf16(u"第")); }));
  int asked_in_viewer = -1;
  open_viewer_ = [&] {
    // "检查版本更新" from the tray while reading; the updates it finds wait.
    WriteFile(app_ / "Update/Renewal.Ini", "[FileVer]\r\na=2.0.0.0\r\n");
    f.ta_UpdateExecute();
    EXPECT_TRUE(f.UpdateCheckRunning());
    ASSERT_TRUE(WaitUntil([&] { return !f.UpdateCheckRunning(); }));
    asked_in_viewer = update_.asked;
  };
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.lv_BooksListDblClick();  // a chapter: the viewer opens
  EXPECT_EQ(viewers_, 1);
  EXPECT_EQ(asked_in_viewer, 0);
  EXPECT_EQ(update_.asked, 1);  // asked once the viewer closed; answered No
  EXPECT_FALSE(f.FHandedOver);
  EXPECT_FALSE(Exists(app_ / "Update"));  // a declined update is thrown away
}

TEST_F(MainFormTest, LettersPagingNavigationAndStores) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  f.ta_GetBooksListByLetterExecute(f.Letters[2]);  // C
  ASSERT_TRUE(WaitUntil([&] { return f.cb_BooksList->count() == 11 && Rows() == 20; }));
  f.btn_NextClick();
  EXPECT_EQ(f.CartoonThread->Job().PageIndex, 2);
  EXPECT_EQ(f.CartoonThread->Job().SearchKey, "C");
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：字母索引-C->第2页"));
  ASSERT_TRUE(WaitUntil([&] { return f.cb_BooksList->currentIndex() == 1 && Rows() == 20; }));

  // Choosing the shown page in the page box asks for nothing: the listing shown
  // stays current (a request would replace it) and nothing is awaited.
  int runs = f.CartoonThread->JobsRun();
  const auto page2 = CurrentBooksList();
  emit f.cb_BooksList->activated(1);
  EXPECT_EQ(CurrentBooksList(), page2);
  EXPECT_FALSE(f.Animator1->isVisible());
  EXPECT_EQ(Rows(), 20);
  f.btn_LastClick();
  EXPECT_EQ(f.CartoonThread->Job().PageIndex, 11);
  // Page 11's rows are shown: the list view holds the current list's books (the
  // page box moves at once, and the count of jobs may still hold the previous one).
  auto shows_current_list = [&] {
    auto books = CurrentBooksList();
    return books->Count() > 0 && Rows() == books->Count() &&
           f.lv_BooksList->topLevelItem(0)->text(0) == FromGbk(books->Items(0)->BookName());
  };
  ASSERT_TRUE(WaitUntil([&] {
    return f.CartoonThread->JobsRun() > runs && f.cb_BooksList->currentIndex() == 10 && shows_current_list();
  }));
  f.btn_NextClick();  // the last entry: nothing
  EXPECT_EQ(f.CartoonThread->Job().PageIndex, 11);

  // Open a book, Back, open again from memory; Forward fetches again.
  ASSERT_TRUE(WaitUntil([&] { return Rows() > 0; }));
  const QString title = f.lv_BooksList->topLevelItem(0)->text(0);
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.lv_BooksListDblClick();
  EXPECT_EQ(f.JobKind(), 1);
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：字母索引-C->第11页->") + title);
  ASSERT_TRUE(WaitUntil([&] { return Rows() >= 3 && f.lv_BooksList->topLevelItem(0)->text(0).startsWith(QString::fromUtf16(u"第")); }));
  f.btn_BackClick();
  EXPECT_EQ(f.JobKind(), 0);
  EXPECT_EQ(Pos(), QString::fromUtf16(u"当前位置：字母索引-C->第11页"));
  EXPECT_EQ(Rows(), CurrentBooksList()->Count());
  runs = f.CartoonThread->JobsRun();
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.lv_BooksListDblClick();
  EXPECT_GE(Rows(), 3);  // shown at once, no fetch
  EXPECT_EQ(f.CartoonThread->JobsRun(), runs);
  f.btn_BackClick();
  f.btn_ForwardClick();
  ASSERT_TRUE(WaitUntil([&] { return f.CartoonThread->JobsRun() > runs; }));

  // Favourites are saved after each change.
  f.btn_BackClick();
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(1));
  f.ta_AddFavoritesExecute();
  EXPECT_EQ(f.tv_Favorites_List->topLevelItemCount(), 1);
  EXPECT_TRUE(Exists(app_ / "MyFavorites.xml"));

  // A chapter opened from the list lands in the history, saved.
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.lv_BooksListDblClick();
  ASSERT_TRUE(WaitUntil([&] { return Rows() >= 3 && f.lv_BooksList->topLevelItem(0)->text(0).startsWith(QString::fromUtf16(u"第")); }));
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(1));
  f.lv_BooksListDblClick();
  EXPECT_EQ(viewers_, 1);
  EXPECT_EQ(f.tv_History->topLevelItemCount(), 1);
  EXPECT_TRUE(Exists(app_ / "MyHistory.xml"));
  EXPECT_EQ(f.JobKind(), 1);

  // After a new listing Forward does nothing.
  f.ta_GetBooksListByUpdateExecute();
  EXPECT_EQ(f.FForwardIndex, -1);
  f.btn_ForwardClick();
  EXPECT_EQ(f.JobKind(), 0);
}

TEST_F(MainFormTest, ChaptersKeepToTheirBookAndLateOnesNeverReplaceTheBooks) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  f.ta_GetBooksListByLetterExecute(f.Letters[2]);  // C
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 20 && f.CartoonThread->JobsRun() >= 2; }));
  auto books = CurrentBooksList();
  const QString first_title = f.lv_BooksList->topLevelItem(0)->text(0);
  auto open_row = [&](int row) {
    f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(row));
    f.lv_BooksListDblClick();
  };
  auto chapter_rows = [&] { return Rows() > 0 && f.lv_BooksList->topLevelItem(0)->text(0).startsWith(QString::fromUtf16(u"第")); };

  // Open A, "后退", open B while A's page loads: each book gets its own chapters,
  // once, and the window shows B's.
  site_.SetLatency(300);
  int runs = f.CartoonThread->JobsRun();
  const long asked = site_.Requests();
  open_row(0);
  ASSERT_TRUE(WaitUntil([&] { return site_.Requests() > asked; }));  // A's page is on its way
  f.btn_BackClick();
  EXPECT_EQ(Rows(), 20);
  open_row(1);
  ASSERT_TRUE(WaitUntil([&] { return f.CartoonThread->JobsRun() >= runs + 2 && chapter_rows(); }));
  QApplication::processEvents();
  auto a = books->Items(0)->Chapters(), b = books->Items(1)->Chapters();
  ASSERT_GT(b->Count(), 0);
  EXPECT_EQ(Rows(), b->Count());
  EXPECT_EQ(f.lv_BooksList->topLevelItem(0)->text(1), FromGbk(b->Items(0)->ChaptersUrl()));
  // Every chapter lies in its own book's folder, and none twice.
  for (int k = 0; k < 2; ++k) {
    const std::string book_url = books->Items(k)->BookUrl();
    const std::string folder = book_url.substr(0, book_url.find("index.html"));
    auto list = books->Items(k)->Chapters();
    for (int i = 0; i < list->Count(); ++i) {
      EXPECT_EQ(list->Items(i)->ChaptersUrl().rfind(folder, 0), 0u) << list->Items(i)->ChaptersUrl();
      EXPECT_EQ(list->IndexOfName(list->Items(i)->ChaptersName()), i);
    }
  }

  // Chapters that arrive after "后退" leave the book rows; a double click opens a book.
  f.btn_BackClick();
  a->Clear();  // A's chapters are fetched again when it opens
  runs = f.CartoonThread->JobsRun();
  const long asked_again = site_.Requests();
  open_row(0);
  // "后退" once A's page is on its way, so the job is running and its chapters arrive late.
  ASSERT_TRUE(WaitUntil([&] { return site_.Requests() > asked_again; }));
  f.btn_BackClick();
  ASSERT_TRUE(WaitUntil([&] { return f.CartoonThread->JobsRun() > runs && books->Items(0)->Chapters()->Count() > 0; }));
  QApplication::processEvents();
  EXPECT_EQ(Rows(), 20);
  EXPECT_EQ(f.lv_BooksList->topLevelItem(0)->text(0), first_title);
  open_row(0);
  EXPECT_EQ(f.JobKind(), jkChapters);
  EXPECT_EQ(viewers_, 0);
}

// Opening a book again while its chapters are being fetched: the first fetch is
// held at the site while the other commands come. However often the book is asked
// for, its list holds each chapter once and the window shows it once.
struct HeldChapters {
  const char* name;
  std::vector<std::string> before;  // with the site answering
  std::vector<std::string> held;    // the first one's fetch is held while the others come
};

void PrintTo(const HeldChapters& c, std::ostream* os) { *os << c.name; }

class HeldChaptersTest : public MainFormTest, public ::testing::WithParamInterface<HeldChapters> {
 protected:
  // One command through the window's own handlers: "open N" (a double click on
  // row N), "back", "forward", "refresh", "add N" (row N to the favourites),
  // "favourite N" (a double click on favourite N).
  void Do(const std::string& command) {
    TMainForm& f = *form_;
    const std::string verb = command.substr(0, command.find(' '));
    const int n = command.find(' ') == std::string::npos ? 0 : std::stoi(command.substr(command.find(' ') + 1));
    if (verb == "open" || verb == "add") {
      f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(n));
      if (verb == "open") f.lv_BooksListDblClick(); else f.ta_AddFavoritesExecute();
    } else if (verb == "back") {
      f.btn_BackClick();
    } else if (verb == "forward") {
      f.btn_ForwardClick();
    } else if (verb == "refresh") {
      f.btn_RefreshClick();
    } else if (verb == "favourite") {
      f.tv_Favorites_List->setCurrentItem(f.tv_Favorites_List->topLevelItem(n));
      f.tv_Favorites_ListDblClick();
    } else {
      ADD_FAILURE() << "unknown command " << command;
    }
  }
  // The rows show the chapters of `chapters`, each once, in its order.
  bool ShowsOnce(TCTChaptersList& chapters) {
    if (Rows() != chapters.Count()) return false;
    for (int i = 0; i < Rows(); ++i)
      if (form_->lv_BooksList->topLevelItem(i)->text(0) != FromGbk(chapters.Items(i)->ChaptersName())) return false;
    return true;
  }
};

TEST_P(HeldChaptersTest, EachChapterIsListedAndShownOnce) {
  const HeldChapters& c = GetParam();
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30 && f.WelcomeState() == TMainForm::wlShown; }));
  auto books = CurrentBooksList();
  const std::string book_url = books->Items(0)->BookUrl();
  int expected = 0;
  TSiteClient(site_.Root()).GetChapters(book_url, {[&](auto&, auto&) { ++expected; }, [](auto&, auto&) {}});
  ASSERT_GT(expected, 1);
  // The book as the window holds it: from the listing, or the favourites' own.
  auto book = [&] { return c.held[0].rfind("favourite", 0) == 0 ? f.Favorites->FBooks->Items(0) : books->Items(0); };
  auto chapter_rows = [&] { return Rows() > 0 && f.lv_BooksList->topLevelItem(0)->text(0).startsWith(QString::fromUtf16(u"第")); };

  for (const std::string& command : c.before) {
    const int runs = f.CartoonThread->JobsRun();
    Do(command);
    if (command.rfind("open", 0) == 0) {
      ASSERT_TRUE(WaitUntil([&] { return f.CartoonThread->JobsRun() > runs && chapter_rows(); }));
    }
  }

  const int runs = f.CartoonThread->JobsRun();
  const long asked = site_.Requests("/comic/");
  site_.HoldRequests(true);
  Do(c.held[0]);
  ASSERT_TRUE(WaitUntil([&] { return site_.Requests("/comic/") > asked; }));  // its fetch has begun
  for (size_t i = 1; i < c.held.size(); ++i) Do(c.held[i]);
  site_.HoldRequests(false);

  // The held job and the last request made behind it.
  // Idle: a third job, had one started, would be counted by now.
  ASSERT_TRUE(WaitUntil([&] {
    return f.CartoonThread->Idle() && f.CartoonThread->JobsRun() >= runs + 2 && ShowsOnce(*book()->Chapters());
  })) << Rows() << " rows, " << book()->Chapters()->Count() << " chapters";
  QApplication::processEvents();
  EXPECT_EQ(f.CartoonThread->JobsRun(), runs + 2);
  EXPECT_EQ(book()->Chapters()->Count(), expected);
  EXPECT_TRUE(ShowsOnce(*book()->Chapters()));
  EXPECT_EQ(f.JobKind(), jkChapters);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HeldChaptersTest,
    ::testing::Values(HeldChapters{"OpenBackOpen", {}, {"open 0", "back", "open 0"}},
                      HeldChapters{"ForwardBackForward", {"open 0", "back"}, {"forward", "back", "forward"}},
                      HeldChapters{"ForwardThenRefresh", {"open 0", "back"}, {"forward", "refresh"}},
                      HeldChapters{"RefreshTwice", {"open 0"}, {"refresh", "refresh"}},
                      HeldChapters{"FavouriteTwice", {"add 0"}, {"favourite 0", "favourite 0"}}),
    [](const ::testing::TestParamInfo<HeldChapters>& i) { return std::string(i.param.name); });

// "刷新" on a listing fills a new list and shows it in place of the old one, which
// is never cleared: the rows the window shows meanwhile keep their books, while
// the refresh is held at the site and while it completes.
TEST_F(MainFormTest, RefreshReplacesTheListingWhileItsRowsAreRead) {
  TMainForm& f = Open();
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30 && f.WelcomeState() == TMainForm::wlShown; }));
  // The favourites hold what a row showed when it was added: the row's own book.
  auto add_row = [&](int row) {
    f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(row));
    f.ta_AddFavoritesExecute();
    return f.Favorites->FBooks->IndexOfName(ToGbk(f.lv_BooksList->topLevelItem(row)->text(0))) >= 0;
  };
  for (int round = 0; round < 3; ++round) {
    auto shown = CurrentBooksList();
    const int runs = f.CartoonThread->JobsRun();
    const long asked = site_.Requests();
    site_.HoldRequests(true);
    f.btn_RefreshClick();
    ASSERT_TRUE(WaitUntil([&] { return site_.Requests() > asked; }));
    for (int row : {round, 10 + round, 29 - round}) EXPECT_TRUE(add_row(row)) << "round " << round << " row " << row;
    EXPECT_EQ(CurrentBooksList(), shown);
    EXPECT_EQ(shown->Count(), 30);
    site_.HoldRequests(false);
    ASSERT_TRUE(WaitUntil([&] {
      add_row(20);  // and while it completes
      return f.CartoonThread->JobsRun() > runs && CurrentBooksList() != shown;
    }));
    EXPECT_EQ(shown->Count(), 30);  // replaced, never cleared
    auto books = CurrentBooksList();
    ASSERT_EQ(Rows(), books->Count());
    for (int i = 0; i < Rows(); ++i) EXPECT_EQ(f.lv_BooksList->topLevelItem(i)->text(0), FromGbk(books->Items(i)->BookName()));
  }
  EXPECT_EQ(f.Favorites->FBooks->Count(), 10);  // each row's book once
}

TEST_F(MainFormTest, SearchPromptsAndAuthorSearch) {
  TMainForm& f = Open();
  f.rb_Author->click();
  EXPECT_EQ(f.edt_Sourch->text(), QString::fromUtf16(u"请输入漫画作者"));
  f.ta_GetBooksListBySourchExecute();  // the prompt is searched as an author
  EXPECT_EQ(f.CartoonThread->Job().SearchType, "author");
  EXPECT_EQ(f.CartoonThread->Job().SearchKey, "请输入漫画作者");
  f.edt_SourchClick();
  EXPECT_EQ(f.edt_Sourch->text(), "");
  f.edt_SourchExit();
  EXPECT_EQ(f.edt_Sourch->text(), QString::fromUtf16(u"请输入漫画作者"));
}

TEST_F(MainFormTest, ClosingRules) {
  WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=" + site_.Root() + "\r\nAutoRun=0\r\nCloseMinTask=1\r\nCloseInfo=1\r\n");
  TMainForm& f = Open();
  f.show();
  EXPECT_TRUE(f.Tray_UserIcon->isVisible());
  f.close();
  EXPECT_EQ(exit_questions_, 0);  // minimised to the tray instead
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.isMinimized());
  f.ta_Show_MainExecute();  // the tray's "显示主界面"
  EXPECT_FALSE(f.isMinimized());
  exit_answer_ = false;
  f.ta_ExitExecute();
  EXPECT_EQ(exit_questions_, 1);
  EXPECT_TRUE(f.isVisible());
  exit_answer_ = true;
  f.ta_ExitExecute();
  EXPECT_FALSE(f.isVisible());
}

// Without a tray (or with its icon turned off) the close box ends the program as
// if "CloseMinTask" were off, asking first where "CloseInfo" says so; the
// commands of the tray menu are in the window's own menu.
TEST_F(MainFormTest, WithoutATrayTheCloseBoxEndsAndTheWindowHasTheTrayCommands) {
  struct Case {
    bool tray;
    const char* settings;
  } cases[] = {
      {false, "CloseMinTask=1\r\nCloseInfo=1\r\n"},
      {true, "CloseMinTask=1\r\nCloseInfo=1\r\nTaskShowIcon=0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=" + site_.Root() + "\r\nAutoRun=0\r\n" + c.settings);
    tray_ = c.tray;
    exit_questions_ = 0;
    TMainForm& f = Open();
    f.show();
    EXPECT_FALSE(f.Tray_UserIcon->isVisible());
    exit_answer_ = false;
    f.close();
    EXPECT_EQ(exit_questions_, 1);  // "您确定退出Quillvex?", not minimised
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMinimized());
    exit_answer_ = true;
    f.close();
    EXPECT_EQ(exit_questions_, 2);
    EXPECT_FALSE(f.isVisible());
    form_.reset();
  }

  // The "设置" button's menu and the top bar's context menu.
  TMainForm& f = Open();
  for (QMenu* menu : {f.btn_Set->menu(), f.pm_Set}) {
    ASSERT_EQ(menu, f.pm_Set);
    QStringList texts;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{QString::fromUtf16(u"设置"), QString::fromUtf16(u"检查版本更新(&U)"),
                                  QString::fromUtf16(u"关于"), QString::fromUtf16(u"退出(&X)")}));
  }
  EXPECT_EQ(f.pl_Top->contextMenuPolicy(), Qt::CustomContextMenu);
  f.show();
  bool about_shown = false;
  QTimer::singleShot(0, [&] {
    QWidget* about = QApplication::activeModalWidget();
    about_shown = about && about->objectName() == "AboutForm";
    if (about) about->close();
  });
  f.ta_About->trigger();
  EXPECT_TRUE(about_shown);
  exit_answer_ = true;
  f.ta_Exit->trigger();
  EXPECT_FALSE(f.isVisible());
}

TEST_F(MainFormTest, MalformedFavouritesGiveOneErrorAndBrowsingWorks) {
  WriteFile(app_ / "MyFavorites.xml", "<Favorites><CTBookList BookName=\"a");
  WriteFile(app_ / "MyHistory.xml", "<History><CTChaptersList ChaptersName=\"h\" ChaptersUrl=\"u\"/></History>");
  TMainForm& f = Open();
  EXPECT_EQ(errors_.size(), 1);
  EXPECT_EQ(f.tv_Favorites_List->topLevelItemCount(), 0);
  EXPECT_EQ(f.tv_History->topLevelItemCount(), 1);  // loaded on its own
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return Rows() == 30; }));
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.ta_AddFavoritesExecute();
  EXPECT_TRUE(Exists(app_ / "MyFavorites.xml.broken"));
}

TEST_F(MainFormTest, ShutdownWithAJobRunningIsQuick) {
  // A site that accepts and then answers nothing until the test ends: the latest
  // books and the welcome page both wait on it when the window closes.
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  bool release = false;
  testsupport::RawServer stalled([&](testsupport::RawConnection&) {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
  });
  WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=" + stalled.Url("") + "\r\nAutoRun=0\r\n");
  TMainForm& f = Open();
  f.show();
  QApplication::processEvents();
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return waiting > 0; }));
  }
  QElapsedTimer t;
  t.start();
  form_.reset();
  const qint64 took = t.elapsed();
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  // Far below the 10 s receive time-out that a fetch waiting for the stalled site would take.
  EXPECT_LT(took, 5000);
}
