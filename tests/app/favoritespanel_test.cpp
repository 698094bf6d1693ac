// The favourites' news in the main window: the round at start and by "检查更新",
// the tree's captions and the line above it, the new chapters marked when the
// book is opened, and the backup through the tree's menu.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolBox>

#include <gtest/gtest.h>

#include "app/favoritespanel.h"
#include "mainform_fixture.h"
#include "platform/codepage.h"
#include "siteproxy.h"
#include "userdata/xmlstore.h"

using testsupport::ReadFile;
using testsupport::WaitUntil;
using testsupport::WriteFile;

namespace {

class FavoritesPanelTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=" + site_.Root() +
                                       "\r\nAutoRun=0\r\nFavoritesCheckDelay=0\r\nFavoritesCheckMinutes=0\r\n");
    // Two favourites behind the proxy, as the store has always written them.
    std::vector<XmlRecord> records;
    for (int id : {1, 2})
      records.push_back({{{"BookName", "书" + std::to_string(id)}, {"BookAuthor", ""}, {"BookUrl", Book(id)}}});
    WriteFile(app_ / "MyFavorites.xml", BuildStoreXml("Favorites", "CTBookList", records));
  }
  std::string Book(int id) { return proxy_.Root() + Path(id); }
  static std::string Path(int id) { return "/comic/" + std::to_string(id) + "/index.html"; }
  TFavoritesPanel& Panel() { return *form_->FavoritesPanel; }
  QTreeWidgetItem* Favourite(int i) { return form_->tv_Favorites_List->topLevelItem(i); }
  bool RoundOver() { return Panel().ta_CheckFavorites->isEnabled() && !Panel().Checking(); }
  // The site and its proxy speak UTF-8.
  static std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

  testsupport::SiteProxy proxy_{site_.Root()};
};

}  // namespace

TEST_F(FavoritesPanelTest, NewChaptersShowInBoldUntilTheBookIsOpened) {
  TMainForm& f = Open();
  QStringList menu;
  f.pm_FavoritesPopup();  // as a right click below the rows fills it
  for (QAction* a : f.pm_Favorites->actions()) menu << a->text();
  EXPECT_TRUE(menu.contains(QString::fromUtf16(u"检查更新")));
  EXPECT_TRUE(menu.contains(QString::fromUtf16(u"导出收藏和历史…")));
  EXPECT_TRUE(menu.contains(QString::fromUtf16(u"导入收藏和历史…")));
  EXPECT_FALSE(Panel().tmr_FavoritesCheck->isActive());  // "FavoritesCheckMinutes" 0: only by command

  // The round at start follows the first listing; it reports nothing.
  EXPECT_TRUE(proxy_.Requests("/comic/").empty());
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return proxy_.Requests("/comic/").size() == 2 && RoundOver(); }));
  EXPECT_EQ(Favourite(1)->text(0), QString::fromUtf16(u"书2"));
  EXPECT_TRUE(Panel().lbl_FavoritesNews->isHidden());
  EXPECT_NE(ReadFile(app_ / "MyFavorites.xml").find("ChaptersKnown"), std::string::npos);

  // Two chapters appear; the site asks for a pause on the way: the line shows
  // how far the round is while it waits, and no window is opened for it.
  proxy_.AddChapters(Path(2), {Utf8("第5话"), Utf8("第6话")});
  proxy_.Answer(Path(2), 429, "1", 1);
  Panel().ta_CheckFavorites->trigger();
  ASSERT_TRUE(WaitUntil([&] { return Panel().lbl_FavoritesCheck->text() == QString::fromUtf16(u"正在检查收藏 1/2"); }));
  EXPECT_FALSE(Panel().lbl_FavoritesCheck->isHidden());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return RoundOver(); }));
  EXPECT_EQ(Favourite(1)->text(0), QString::fromUtf16(u"书2 (新2话)"));
  EXPECT_TRUE(Favourite(1)->font(0).bold());
  EXPECT_FALSE(Favourite(0)->font(0).bold());
  EXPECT_FALSE(Panel().lbl_FavoritesNews->isHidden());
  EXPECT_EQ(Panel().lbl_FavoritesNews->text(), QString::fromUtf16(u"1本收藏有更新"));
  EXPECT_TRUE(Panel().lbl_FavoritesCheck->isHidden());

  // Opened: its chapters come with the new ones marked and the first of them selected.
  f.gb_MyBox->setCurrentWidget(f.tv_Favorites_List->parentWidget());
  ShowList();
  DoubleClick(f.tv_Favorites_List, 1);
  ASSERT_TRUE(WaitUntil([&] { return ShowsChaptersOf(QString::fromUtf16(u"书2")); }));
  ASSERT_EQ(Rows(), 6);
  EXPECT_EQ(Row(4), QString::fromUtf16(u"第5话"));
  EXPECT_TRUE(f.lv_BooksList->topLevelItem(4)->font(0).bold());
  EXPECT_TRUE(f.lv_BooksList->topLevelItem(5)->font(0).bold());
  EXPECT_FALSE(f.lv_BooksList->topLevelItem(3)->font(0).bold());
  EXPECT_EQ(f.lv_BooksList->currentItem(), f.lv_BooksList->topLevelItem(4));
  // And it is no longer new, on the screen and in the file.
  EXPECT_EQ(Favourite(1)->text(0), QString::fromUtf16(u"书2"));
  EXPECT_FALSE(Favourite(1)->font(0).bold());
  EXPECT_TRUE(Panel().lbl_FavoritesNews->isHidden());
  EXPECT_EQ(ReadFile(app_ / "MyFavorites.xml").find("ChaptersNew"), std::string::npos);
  Panel().ta_CheckFavorites->trigger();
  ASSERT_TRUE(WaitUntil([&] { return proxy_.Requests("/comic/").size() >= 6 && RoundOver(); }));
  EXPECT_EQ(Favourite(1)->text(0), QString::fromUtf16(u"书2"));
}

TEST_F(FavoritesPanelTest, ARoundThatFailsSaysSoAndTheWindowClosesAtOnce) {
  WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=" + site_.Root() +
                                     "\r\nAutoRun=0\r\nFavoritesCheckDelay=0\r\nFavoritesCheckMinutes=5\r\n");
  proxy_.Answer(Path(1), 404, "", -1);
  TMainForm& f = Open();
  EXPECT_TRUE(Panel().tmr_FavoritesCheck->isActive());
  EXPECT_EQ(Panel().tmr_FavoritesCheck->interval(), 5 * 60 * 1000);
  f.show();
  ASSERT_TRUE(WaitUntil([&] { return proxy_.Requests("/comic/").size() == 2 && RoundOver(); }));
  EXPECT_FALSE(Panel().lbl_FavoritesCheck->isHidden());
  EXPECT_EQ(Panel().lbl_FavoritesCheck->text(), QString::fromUtf16(u"1本收藏未能检查"));
  EXPECT_TRUE(Panel().lbl_FavoritesCheck->toolTip().contains(QString::fromUtf16(u"书1")));
  EXPECT_TRUE(Panel().lbl_FavoritesCheck->toolTip().contains("404"));

  // Told twice in a row to wait: the round ends and says which books it left.
  proxy_.ClearAnswers();
  proxy_.Answer(Path(2), 429, "0", 2);
  Panel().ta_CheckFavorites->trigger();
  ASSERT_TRUE(WaitUntil([&] { return proxy_.Requests("/comic/").size() == 5 && RoundOver(); }));
  EXPECT_TRUE(Panel().lbl_FavoritesCheck->text().startsWith(QString::fromUtf16(u"收藏检查中止")));
  EXPECT_TRUE(Panel().lbl_FavoritesCheck->toolTip().contains(QString::fromUtf16(u"书2：未检查")));

  // A site that asks for a long pause holds the round; closing does not wait for it.
  proxy_.ClearAnswers();
  proxy_.Answer(Path(1), 429, "500", 1);
  Panel().ta_CheckFavorites->trigger();
  ASSERT_TRUE(WaitUntil([&] { return proxy_.Requests("/comic/").size() == 6; }));
  form_.reset();
}

TEST_F(FavoritesPanelTest, ExportAndImportThroughTheTreesMenu) {
  TMainForm& f = Open();
  testsupport::TempDir elsewhere;
  const QString backup = QString::fromStdString(elsewhere / "backup.xml");
  QStringList asked;
  Panel().ChooseFile = [&](bool save) {
    asked << (save ? "save" : "open");
    return backup;
  };
  Panel().ta_ExportFavorites->trigger();
  ASSERT_TRUE(testsupport::Exists(elsewhere / "backup.xml"));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

  // One favourite deleted through the tree's menu; the import brings it back once.
  f.tv_Favorites_List->setCurrentItem(Favourite(0));
  f.ta_DelFavorites->trigger();
  ASSERT_EQ(f.tv_Favorites_List->topLevelItemCount(), 1);
  Panel().ta_ImportFavorites->trigger();
  Panel().ta_ImportFavorites->trigger();
  EXPECT_EQ(asked, (QStringList{"save", "open", "open"}));
  ASSERT_EQ(f.tv_Favorites_List->topLevelItemCount(), 2);
  EXPECT_EQ(Favourite(0)->text(0), QString::fromUtf16(u"书2"));
  EXPECT_EQ(Favourite(1)->text(0), QString::fromUtf16(u"书1"));
  EXPECT_NE(ReadFile(app_ / "MyFavorites.xml").find("BookName=\"" + std::string("书1") + "\""), std::string::npos);

  // A file that is no backup: said, and nothing changes.
  WriteFile(elsewhere / "backup.xml", "<History/>");
  Panel().ta_ImportFavorites->trigger();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("QuillvexBackup")) << errors_[0].toStdString();
  EXPECT_EQ(f.tv_Favorites_List->topLevelItemCount(), 2);
}
