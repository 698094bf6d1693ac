#pragma once
// The main window under Qt's offscreen platform with the real worker and the
// sample site: the program folder, the answers to the window's questions, and
// the user's gestures sent as the events the program receives.
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "demosite.h"
#include "platform/folders.h"
#include "qtwait.h"
#include "tempdir.h"

// Where the link `href` of a text browser is, in its viewport; (-1, -1) for none.
inline QPoint LinkAt(QTextBrowser* browser, const QString& href) {
  QTextDocument* doc = browser->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().anchorHref() == href) {
        QTextCursor cursor(doc);
        cursor.setPosition(it.fragment().position() + it.fragment().length() / 2);
        return browser->cursorRect(cursor).center();
      }
  return {-1, -1};
}

struct UpdateAnswer : IUpdateUi {
  bool yes = false;
  int asked = 0;
  bool AskUpdate() override {
    ++asked;
    return yes;
  }
  void OpenUrl(const std::string&) override {}
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(app_.path());
    setenv("XDG_CONFIG_HOME", (app_ / "xdg").c_str(), 1);
    testsupport::WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=" + site_.Root() + "\r\nAutoRun=0\r\n");
    testsupport::WriteFile(app_ / "set.ini", "[Server]\r\nPort=1\r\n");  // no update server: quick
  }
  void TearDown() override {
    form_.reset();
    platform::SetProgramFolder("");
  }
  TMainForm& Open() {
    TMainForm::Questions q;
    q.UpdateUi = &update_;
    q.ConfirmExit = [this] {
      ++exit_questions_;
      return exit_answer_;
    };
    q.ShowError = [this](const QString& m) { errors_ << m; };
    q.OpenUrl = [this](const std::string& url) { opened_urls_.push_back(url); };
    q.TrayAvailable = [this] { return tray_; };
    q.OpenViewer = [this] {
      ++viewers_;
      if (open_viewer_) open_viewer_();
      form_->ViewerClosed();
    };
    form_ = std::make_unique<TMainForm>(q);
    return *form_;
  }
  int Rows() { return form_->lv_BooksList->topLevelItemCount(); }
  QString Row(int i) { return form_->lv_BooksList->topLevelItem(i)->text(0); }
  // A click on a letter label, as the mouse gives it.
  void ClickLetter(char letter) { QTest::mouseClick(form_->Letters[static_cast<size_t>(letter - 'A')], Qt::LeftButton); }
  // A double click on row `row` of a list or tree.
  void DoubleClick(QTreeWidget* view, int row) {
    QTreeWidgetItem* item = view->topLevelItem(row);
    ASSERT_NE(item, nullptr) << "no row " << row;
    view->scrollToItem(item);
    // As the window system delivers one: press, release, double click, release.
    const QPoint at = view->visualItemRect(item).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
  }
  void DoubleClickRow(int row) { DoubleClick(form_->lv_BooksList, row); }
  // A click on the tab "漫画浏览", where the list is.
  void ShowList() {
    QTabBar* tabs = form_->pgc_Work->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  }
  // The failure line under the location, "" while it is hidden.
  QString FailureShown() { return form_->lbl_Failure->isVisible() ? form_->lbl_Failure->text() : QString(); }
  // The rows show the chapters of the book the window opened (their owner).
  bool ShowsChaptersOf(const QString& book) {
    auto open = form_->Browsing().OpenBook;
    if (!open || FromGbk(open->BookName()) != book) return false;
    auto chapters = open->Chapters();
    if (chapters->Count() == 0 || Rows() != chapters->Count()) return false;
    for (int i = 0; i < Rows(); ++i)
      if (Row(i) != FromGbk(chapters->Items(i)->ChaptersName())) return false;
    return true;
  }
  QString Pos() { return form_->lbl_CurPos->text(); }
  bool WaitRows(int n) {
    return testsupport::WaitUntil([&] { return Rows() == n && form_->CartoonThread->JobsRun() >= jobs_seen_ + 1; });
  }

  testsupport::TempDir app_;
  // Search results paged as the letter index is, so that a search has pages.
  demo::DemoSite site_{[] {
    demo::SiteOptions o;
    o.search_per_page = 30;
    return o;
  }()};
  UpdateAnswer update_;
  std::unique_ptr<TMainForm> form_;
  bool exit_answer_ = false;
  bool tray_ = true;  // whether the desktop has a tray
  int exit_questions_ = 0;
  int viewers_ = 0;
  int jobs_seen_ = 0;
  QStringList errors_;
  std::vector<std::string> opened_urls_;  // what went to the desktop's browser
  std::function<void()> open_viewer_;
};

