// Quillvex on the desktop: Qt's own texts in Chinese, the menu entry with its
// icon, and a program folder that cannot be written.
#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QMessageBox>

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "demosite.h"
#include "desktop/desktop.h"
#include "platform/autostart.h"
#include "platform/folders.h"
#include "tempdir.h"
#include "texts.h"
#include "userdata/configfile.h"
#include "userdata/setform.h"

using desktoptest::LatinTexts;
using desktoptest::RunTool;
using desktoptest::WaitUntil;
using desktoptest::WithModal;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

bool HaveTool(const char* tool) { return RunTool({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}) == 0; }

}  // namespace

// The message boxes, the colour dialog and the settings dialog with its hot-key
// boxes, as the program opens them: no English text from Qt's own parts.
TEST(QtTexts, DialogsSpeakChinese) {
  ASSERT_TRUE(desktop::LoadQtTranslations());
  WithModal([] { QMessageBox::question(nullptr, "Quillvex", QString::fromUtf16(u"您确定退出Quillvex?"),
                                       QMessageBox::Yes | QMessageBox::No); },
            [](QWidget* box) {
              EXPECT_EQ(LatinTexts(box), "");
              desktoptest::Shot(box, "message-box.png");
            });
  WithModal([] { QMessageBox::information(nullptr, "Quillvex", QString::fromUtf16(u"已到首页"),
                                          QMessageBox::Ok | QMessageBox::Cancel); },
            [](QWidget* box) { EXPECT_EQ(LatinTexts(box), ""); });
  WithModal([] { QColorDialog::getColor(Qt::gray, nullptr, QString::fromUtf16(u"选择底色")); },
            [](QWidget* dialog) {
              EXPECT_EQ(LatinTexts(dialog), "");
              desktoptest::Shot(dialog, "colour-dialog.png");
            });
  TempDir app;
  platform::SetProgramFolder(app.path());
  TConfigFile config;
  WithModal([&] { ShowSetForm(config); },
            [](QWidget* dialog) {
              EXPECT_EQ(LatinTexts(dialog), "");
              desktoptest::Shot(dialog, "settings.png");
            });
  platform::SetProgramFolder("");
}

TEST(MenuEntry, WrittenWithItsIconsAndKeptUpToDate) {
  TempDir home;
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const std::string entry = home / "data/applications/Quillvex.desktop";
  auto icon = [&](int size) { return home / ("data/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/quillvex.png"); };

  ASSERT_TRUE(desktop::InstallDesktopEntry("/opt/one q/Quillvex"));
  EXPECT_NE(ReadFile(entry).find("Exec=\"/opt/one q/Quillvex\"\n"), std::string::npos);
  EXPECT_NE(ReadFile(entry).find("Icon=quillvex\n"), std::string::npos);
  if (HaveTool("desktop-file-validate")) {
    EXPECT_EQ(RunTool({"desktop-file-validate", entry}), 0);
  }
  for (int size : desktop::kIconSizes) EXPECT_EQ(QImage(QString::fromStdString(icon(size))).size(), QSize(size, size));

  // A lost icon comes back; a copy of the program elsewhere takes the entry over.
  std::filesystem::remove(icon(48));
  ASSERT_TRUE(desktop::InstallDesktopEntry("/opt/one q/Quillvex"));
  EXPECT_TRUE(Exists(icon(48)));
  ASSERT_TRUE(desktop::InstallDesktopEntry("/srv/two/Quillvex"));
  EXPECT_NE(ReadFile(entry).find("Exec=\"/srv/two/Quillvex\"\n"), std::string::npos);
  unsetenv("XDG_DATA_HOME");
}

// Runs in a child process whose program folder is mounted read-only (below).
static void ReadOnlyChild(const std::string& folder) {
  platform::SetProgramFolder(folder);
  desktop::TReadOnlyNotice notice(platform::ProgramFolder());
  ASSERT_TRUE(notice.ReadOnly());
  QStringList shown;
  auto show = [&](const QString& m) { shown << m; };
  desktoptest::NoUpdate no_update;
  TMainForm* form_ptr = nullptr;
  int viewers = 0;
  TMainForm::Questions q;  // wired as the program's entry wires them
  q.UpdateUi = &no_update;
  q.OpenUrl = [](const std::string&) {};
  q.OpenViewer = [&] {
    ++viewers;
    form_ptr->ViewerClosed();
  };
  q.ShowError = notice.Filter(show);
  TMainForm form(q);
  form_ptr = &form;
  form.show();
  // The notice in the box the program shows it in: Qt's button in Chinese too.
  desktop::LoadQtTranslations();
  notice.Tell([&](const QString& m) {
    shown << m;
    WithModal([&] { QMessageBox::warning(&form, "Quillvex", m); },
              [](QWidget* box) {
                desktoptest::Shot(box, "read-only-notice.png");
                QStringList buttons;
                for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) buttons << b->text();
                EXPECT_EQ(buttons, QStringList{QString::fromUtf16(u"确定")});
              });
  });
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains(QString::fromStdString(folder))) << shown[0].toStdString();
  notice.Tell(show);  // once only
  EXPECT_EQ(shown.size(), 1);

  // Browsing and reading work; the saves they cause fail without another box.
  auto rows = [&] { return form.lv_BooksList->topLevelItemCount(); };
  ASSERT_TRUE(WaitUntil([&] { return rows() == 30; }));
  form.lv_BooksList->setCurrentItem(form.lv_BooksList->topLevelItem(0));
  form.PopupMenu1Popup();
  form.ta_AddFavoritesExecute();
  EXPECT_EQ(form.tv_Favorites_List->topLevelItemCount(), 1);
  form.lv_BooksListDblClick();
  ASSERT_TRUE(WaitUntil([&] {
    return rows() >= 3 && form.lv_BooksList->topLevelItem(0)->text(0).startsWith(QString::fromUtf16(u"第"));
  }));
  form.lv_BooksList->setCurrentItem(form.lv_BooksList->topLevelItem(0));
  form.lv_BooksListDblClick();
  EXPECT_EQ(viewers, 1);
  EXPECT_EQ(form.tv_History->topLevelItemCount(), 1);
  EXPECT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
  EXPECT_FALSE(Exists(folder + "MyHistory.xml"));
}

// Started from a folder it cannot write to: one notice, browsing and reading go
// on, and the saves that fail raise no further boxes. The folder is made
// read-only by a bind mount in a mount namespace of the child's own.
TEST(ReadOnlyFolder, OneNoticeAndReadingStillWorks) {
  if (const char* folder = std::getenv("QVX_READONLY_CHILD")) return ReadOnlyChild(folder);
  if (geteuid() != 0 || !HaveTool("unshare")) GTEST_SKIP() << "needs root and unshare for a read-only mount";
  demo::DemoSite site{demo::SiteOptions{}};
  TempDir app;
  TempDir home;
  WriteFile(app / "Config.ini", "[set]\r\nSiteRoot=" + site.Root() + "\r\nAutoRun=0\r\n");
  WriteFile(app / "set.ini", "[Server]\r\nPort=1\r\n");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const int status = RunTool(
      {"unshare", "-m", "sh", "-c",
       R"(mount --bind -o ro "$0" "$0" 2>/dev/null || exit 77; exec "$1" --gtest_filter=ReadOnlyFolder.*)",
       app.path(), self},
      {"QVX_READONLY_CHILD=" + app.path(), "XDG_CONFIG_HOME=" + home.path(), "XDG_DATA_HOME=" + home.path()});
  if (status == 77) GTEST_SKIP() << "no read-only bind mount here (needs root)";
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Exists(app / "MyHistory.xml"));
}
