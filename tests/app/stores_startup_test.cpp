// Start-up with a damaged favourites file: the history still loads, and reading
// a chapter adds to it instead of replacing it. The real main window, worker and
// viewer against the sample site.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "demosite.h"
#include "platform/folders.h"
#include "tempdir.h"
#include "userdata/favorites.h"
#include "userdata/history.h"
#include "viewer/cartoonviewform.h"
#include "qtwait.h"

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using testsupport::WaitUntil;

struct NoUpdate : IUpdateUi {
  bool AskUpdate() override { return false; }
  void OpenUrl(const std::string&) override {}
};

}  // namespace

TEST(StoresStartUp, DamagedFavouritesKeepTheHistoryWhenAChapterIsRead) {
  testsupport::TempDir app;
  demo::DemoSite site{demo::SiteOptions{}};
  platform::SetProgramFolder(app.path());
  setenv("XDG_CONFIG_HOME", (app / "xdg").c_str(), 1);
  WriteFile(app / "Config.ini", "[set]\r\nSiteRoot=" + site.Root() + "\r\nAutoRun=0\r\n");
  WriteFile(app / "set.ini", "[Server]\r\nPort=1\r\n");  // no update server
  const std::string damaged = "<?xml version=\"1.0\"?>\r\n<Favorites>\r\n  <CTBookList BookName=\"\xBA\xA3";
  WriteFile(app / "MyFavorites.xml", damaged);
  std::string history = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<History>\r\n";
  for (int i = 1; i <= 20; ++i)
    history += "  <CTChaptersList ChaptersName=\"旧章节" + std::to_string(i) + "\" ChaptersUrl=\"http://h/" +
               std::to_string(i) + ".html\"/>\r\n";
  WriteFile(app / "MyHistory.xml", history + "</History>\r\n");

  NoUpdate no_update;
  QStringList errors;
  int viewers = 0;
  std::unique_ptr<TMainForm> form;
  TMainForm::Questions q;
  q.UpdateUi = &no_update;
  q.ConfirmExit = [] { return true; };
  q.ShowError = [&](const QString& m) { errors << m; };
  q.OpenUrl = [](const std::string&) {};
  // The program's own viewer, modal loop included; closed once it lets go
  // (it refuses while the first page is loading).
  bool viewer_stuck = false;
  q.OpenViewer = [&] {
    ++viewers;
    QTimer closer;
    QElapsedTimer open_for;
    open_for.start();
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!modal) return;
      modal->close();
      if (modal->isVisible() && open_for.elapsed() > 30000) {  // never let go: end the loop, fail below
        viewer_stuck = true;
        modal->done(QDialog::Rejected);
      }
    });
    closer.start(50);
    ShowCartoonView(*form->CartoonThread, form->Config.get(), form.get());
    form->ViewerClosed();
  };
  form = std::make_unique<TMainForm>(q);
  TMainForm& f = *form;

  // One message, in Chinese, saying where the damaged file was kept; the copy
  // exists before anything could save over the file.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QString::fromUtf16(u"已损坏")));
  EXPECT_TRUE(errors[0].contains(QString::fromStdString(app / "MyFavorites.xml.broken")));
  EXPECT_EQ(ReadFile(app / "MyFavorites.xml.broken"), damaged);
  EXPECT_EQ(f.tv_Favorites_List->topLevelItemCount(), 0);
  ASSERT_EQ(f.tv_History->topLevelItemCount(), 20);

  // Open a book of the latest list, then its first chapter.
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return f.lv_BooksList->topLevelItemCount() == 30; }));
  const QString book = f.lv_BooksList->topLevelItem(0)->text(0);
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.lv_BooksListDblClick();
  auto chapters_shown = [&] {
    return f.lv_BooksList->topLevelItemCount() > 0 &&
           f.lv_BooksList->topLevelItem(0)->text(0).startsWith(QString::fromUtf16(u"第"));
  };
  ASSERT_TRUE(WaitUntil(chapters_shown));
  const QString chapter = f.lv_BooksList->topLevelItem(0)->text(0);
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(0));
  f.lv_BooksListDblClick();
  EXPECT_EQ(viewers, 1);
  EXPECT_FALSE(viewer_stuck);
  ASSERT_EQ(f.tv_History->topLevelItemCount(), 21);
  EXPECT_EQ(f.tv_History->topLevelItem(0)->text(0), book + " " + chapter);  // named by its book

  // A favourite added now saves a healthy file; the damaged bytes stay beside.
  f.btn_BackClick();
  f.lv_BooksList->setCurrentItem(f.lv_BooksList->topLevelItem(1));
  f.ta_AddFavoritesExecute();
  EXPECT_EQ(ReadFile(app / "MyFavorites.xml.broken"), damaged);

  TCTHistory saved_history(nullptr);
  ASSERT_NO_THROW(saved_history.LoadFromXml(app / "MyHistory.xml"));
  ASSERT_EQ(saved_history.FChapters->Count(), 21);
  EXPECT_EQ(saved_history.FChapters->Items(0)->ChaptersName(), "旧章节1");
  EXPECT_EQ(saved_history.FChapters->Items(19)->ChaptersUrl(), "http://h/20.html");
  TCTFavoritesList saved_favorites(nullptr);
  ASSERT_NO_THROW(saved_favorites.LoadFromXml(app / "MyFavorites.xml"));
  EXPECT_EQ(saved_favorites.FBooks->Count(), 1);
  EXPECT_EQ(errors.size(), 1);

  form.reset();
  platform::SetProgramFolder("");
}
