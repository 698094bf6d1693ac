// The windows of the update check, opened by the main window's creation as the
// program does (modal loops included): the window shown while Patchmule installs
// an update, and the message of a failed update.
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/mainform.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "tempdir.h"
#include "ui/gbktext.h"
#include "update/failurerecord.h"
#include "update/updatelock.h"
#include "wait.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class UpdateWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // No site and no update server to reach: both on a port where nothing listens.
    WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=http://127.0.0.1:1\r\nAutoRun=0\r\n");
    WriteFile(app_ / "set.ini", "[Server]\r\nHost=127.0.0.1\r\nPort=1\r\n");
    setenv("XDG_CONFIG_HOME", (app_ / "xdg").c_str(), 1);
    setenv("XDG_DATA_HOME", (app_ / "xdg-data").c_str(), 1);
    platform::SetProgramFolder(app_.path());
  }
  void TearDown() override {
    platform::SetProgramFolder("");
    if (holder_ > 0) kill(holder_, SIGKILL);
  }
  // A Patchmule applying an update: flock(1) named "Patchmule" holding the lock.
  void StartApplyingUpdater() {
    std::filesystem::copy_file("/usr/bin/flock", app_ / "Patchmule");
    ASSERT_TRUE(platform::StartDetached(app_ / "Patchmule", {"-o", app_ / "Patchmule.lock", "/bin/sleep", "60"}, &holder_));
    ASSERT_TRUE(testsupport::WaitFor([&] { return TUpdateLock::IsHeld(app_ / "Patchmule.lock"); }));
  }
  // Creates the main window with the program's own update windows; `act` runs
  // once on the first modal window that opens meanwhile.
  bool CreateMainForm(const std::function<void(QWidget*)>& act) {
    bool acted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (QWidget* w = QApplication::activeModalWidget(); w && !acted) {
        acted = true;
        act(w);
      }
    });
    watch.start(20);
    TMainForm::Questions q;  // no UpdateUi: the windows the program shows
    q.ShowError = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    TMainForm form(q);
    EXPECT_TRUE(acted);
    return form.FHandedOver;
  }

  TempDir app_;
  pid_t holder_ = 0;
};

}  // namespace

TEST_F(UpdateWindows, TheWindowSaysAnUpdateIsBeingInstalledUntilPatchmuleIsDone) {
  StartApplyingUpdater();
  QString title, text;
  const bool handed_over = CreateMainForm([&](QWidget* w) {
    EXPECT_EQ(w->objectName(), "UpdaterWaitForm");
    title = w->windowTitle();
    if (auto* label = w->findChild<QLabel*>("lbl_Waiting")) text = label->text();
    kill(holder_, SIGKILL);  // Patchmule is done; nothing waits any more
    holder_ = 0;
  });
  EXPECT_EQ(title, QString::fromUtf16(u"提示"));
  EXPECT_EQ(text, QString::fromUtf16(u"正在安装更新，请稍候……\n安装完成后Quillvex将自动启动。"));
  EXPECT_TRUE(handed_over);  // the new Quillvex is Patchmule's to start
}

TEST_F(UpdateWindows, ClosingTheWindowLeavesPatchmuleToFinish) {
  StartApplyingUpdater();
  const bool handed_over = CreateMainForm([&](QWidget* w) {
    auto* close = w->findChild<QPushButton*>("btn_Close");
    ASSERT_NE(close, nullptr);
    close->click();
  });
  EXPECT_TRUE(handed_over);
  EXPECT_TRUE(TUpdateLock::IsHeld(app_ / "Patchmule.lock"));  // still applying: never stopped
}

TEST_F(UpdateWindows, AFailedUpdateIsToldInAMessage) {
  TUpdateFailures(app_ / "Update/UpdateFailed.ini").Record("更新包无法解开：q.zip：更新包已损坏", {{"q.zip", "2.0.0.0"}});
  QString text;
  const bool handed_over = CreateMainForm([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf16(u"提示"));
    text = box->text();
    box->accept();
  });
  EXPECT_FALSE(handed_over);  // the start-up goes on
  EXPECT_EQ(text, FromGbk("更新失败：更新包无法解开：q.zip：更新包已损坏\n失败的文件将重新下载。"));
}
