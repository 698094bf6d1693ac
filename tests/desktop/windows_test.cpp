// The pictures on the main window's and the viewer's buttons, in the real windows
// with the sample site.
#include <QApplication>
#include <QComboBox>
#include <QSystemTrayIcon>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "catalogue/shared.h"
#include "demosite.h"
#include "icons/icons.h"
#include "platform/folders.h"
#include "tempdir.h"
#include "texts.h"
#include "viewer/cartoonviewform.h"

using desktoptest::Shot;
using desktoptest::WaitUntil;
using testsupport::WriteFile;

namespace {

// Renders at a fixed 24×24 size and pixel format, so two icons compare pixel by pixel whatever
// their source.
QImage Picture(const QIcon& icon) { return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32); }

}  // namespace

TEST(Windows, PictureButtonsCarryTheirIcons) {
  demo::DemoSite site{demo::SiteOptions{}};
  testsupport::TempDir app;
  platform::SetProgramFolder(app.path());
  // Settings the program saves under XDG go into the temporary folder.
  setenv("XDG_CONFIG_HOME", (app / "xdg").c_str(), 1);
  WriteFile(app / "Config.ini", "[set]\r\nSiteRoot=" + site.Root() + "\r\nAutoRun=0\r\n");
  WriteFile(app / "set.ini", "[Server]\r\nPort=1\r\n");
  desktoptest::NoUpdate no_update;
  TMainForm* form_ptr = nullptr;
  bool viewer_checked = false;
  TMainForm::Questions q;
  q.UpdateUi = &no_update;
  q.OpenUrl = [](const std::string&) {};
  // Any error the program would show fails the test.
  q.ShowError = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
  // Runs when a chapter is opened by the second double click. At that point form_ptr is already
  // set, and the viewer lives only for this call. An ASSERT failure here returns from the lambda
  // alone, so viewer_checked stays false and the outer check catches it.
  q.OpenViewer = [&] {
    TCartoonViewForm view(*form_ptr->CartoonThread, form_ptr->Config.get(), form_ptr);
    view.show();
    view.StartViewer();
    // The viewer is ready once its page list is filled and the first picture has finished loading.
    ASSERT_TRUE(WaitUntil([&] { return view.cb_ImageList->count() > 0 && !view.ViewerImageControl->FLoading; }));
    // Each picture button: its icon, no letters, the system's hint.
    const std::pair<QToolButton*, const char16_t*> hints[] = {
        {view.btn_First, u"首页"},      {view.btn_Pior, u"上一页"},       {view.btn_Next, u"下一页"},
        {view.btn_Last, u"末页"},       {view.btn_Large, u"放大"},        {view.btn_Small, u"缩小"},
        {view.btn_Refresh, u"刷新"},    {view.btn_FullScreen, u"全屏"},   {view.btn_AutoPlay, u"自动翻页"},
        {view.btn_Size, u"缩放模式"},   {view.btn_MouseWheel, u"鼠标滚轮"}, {view.btn_MouseClick, u"鼠标点击"},
        {view.btn_Image, u"图像设置"}};
    for (const auto& [button, hint] : hints) {
      SCOPED_TRACE(button->objectName().toStdString());
      EXPECT_FALSE(button->icon().isNull());
      EXPECT_TRUE(button->text().isEmpty());
      EXPECT_EQ(button->toolTip(), QString::fromUtf16(hint));
    }
    for (QToolButton* b : {view.btn_PiorPage, view.btn_NextPage}) {
      EXPECT_FALSE(b->icon().isNull());
      EXPECT_TRUE(b->text().isEmpty());
      // The two page-turn buttons have a fixed size, unlike the tool-bar buttons.
      EXPECT_EQ(b->size(), QSize(80, 80));
    }
    EXPECT_EQ(Picture(view.btn_PiorPage->icon()), Picture(icons::Icon("page-previous")));
    EXPECT_EQ(Picture(view.btn_First->icon()), Picture(icons::Icon("first")));
    Shot(&view, "viewer.png");
    Shot(view.pnl_Tools, "viewer-tool-bar.png");

    // The state buttons change picture with their hint.
    view.btn_FullScreenClick();
    EXPECT_EQ(Picture(view.btn_FullScreen->icon()), Picture(icons::Icon("normal")));
    // Switching to full screen starts a new load, so the shot waits for it to finish.
    ASSERT_TRUE(WaitUntil([&] { return !view.ViewerImageControl->FLoading; }));
    Shot(&view, "viewer-maximised.png");
    view.btn_FullScreenClick();
    EXPECT_EQ(Picture(view.btn_FullScreen->icon()), Picture(icons::Icon("fullscreen")));
    view.btn_AutoPlayClick();
    EXPECT_EQ(Picture(view.btn_AutoPlay->icon()), Picture(icons::Icon("autoplay-on")));
    view.btn_AutoPlayClick();
    EXPECT_EQ(Picture(view.btn_AutoPlay->icon()), Picture(icons::Icon("autoplay-off")));
    ASSERT_TRUE(WaitUntil([&] { return !view.ViewerImageControl->FLoading; }));
    viewer_checked = true;
    // Tells the main form the viewer is gone, as closing it would.
    form_ptr->ViewerClosed();
  };
  {
    TMainForm form(q);
    form_ptr = &form;
    form.show();
    for (QToolButton* b : {form.btn_Quillvex, form.btn_Flash, form.btn_Game, form.btn_Workbook, form.btn_Head,
                           form.btn_Set}) {
      EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
      EXPECT_FALSE(b->text().isEmpty());
    }
    EXPECT_EQ(Picture(form.btn_Set->icon()), Picture(icons::Icon("top-settings")));
    EXPECT_EQ(Picture(form.Tray_UserIcon->icon()), Picture(icons::Icon(icons::kAppIcon)));
    auto rows = [&] { return form.lv_BooksList->topLevelItemCount(); };
    // The book list is filled from the sample site; 30 rows means it has finished loading.
    ASSERT_TRUE(WaitUntil([&] { return rows() == 30; }));
    Shot(&form, "main-window.png");
    form.lv_BooksList->setCurrentItem(form.lv_BooksList->topLevelItem(0));
    // Opening a book replaces the rows with its chapters, whose names start with "第". A second
    // double click on the first chapter then calls OpenViewer.
    form.lv_BooksListDblClick();
    ASSERT_TRUE(WaitUntil([&] {
      return rows() >= 3 && form.lv_BooksList->topLevelItem(0)->text(0).startsWith(QString::fromUtf16(u"第"));
    }));
    form.lv_BooksList->setCurrentItem(form.lv_BooksList->topLevelItem(0));
    form.lv_BooksListDblClick();
    // Set only after every viewer check ran, so this confirms the callback ran to the end.
    EXPECT_TRUE(viewer_checked);
  }
  platform::SetProgramFolder("");
  unsetenv("XDG_CONFIG_HOME");
}
