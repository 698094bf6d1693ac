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
#include "ftpfixture.h"
#include "qtwait.h"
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

  // A main window with the program's own update windows, shown.
  TMainForm& ShowMainForm() {
    TMainForm::Questions q;
    q.ShowError = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    form_ = std::make_unique<TMainForm>(q);
    form_->show();
    return *form_;
  }
  // Runs `trigger` and answers the first message box that opens with `button`;
  // its text, or "(none)" when none opened.
  QString AnswerBox(const std::function<void()>& trigger, QMessageBox::StandardButton button) {
    QString text = "(none)";
    bool acted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || acted) return;
      acted = true;
      EXPECT_EQ(box->windowTitle(), QString::fromUtf16(u"提示"));
      text = box->text();
      box->button(button) ? box->button(button)->click() : box->accept();
    });
    watch.start(20);
    trigger();
    testsupport::WaitUntil([&] { return acted; });
    return text;
  }
  void Serve(const std::string& offered) {
    WriteFile(server_dir_ / "upd/Update.ini", "[FileVer]\r\n" + offered);
    WriteFile(server_dir_ / "upd/a.dat", "A");
    if (!ftp_) ftp_ = std::make_unique<FtpServerProcess>(server_dir_.path(), "zob", "secret", ftp_options_);
    WriteFile(app_ / "set.ini", "[Server]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ftp_->port()) +
                                    "\r\nuserName=zob\r\npass=secret\r\npath=/upd\r\nUpdateTimeLimit=2\r\n");
  }
  std::string LogText() {
    std::string text;
    for (auto& f : std::filesystem::directory_iterator(platform::ResolvePath(app_.path(), "log")))
      text += testsupport::ReadFile(f.path());
    return text;
  }

  TempDir app_, server_dir_;
  pid_t holder_ = 0;
  FtpServerProcess::Options ftp_options_;
  std::unique_ptr<FtpServerProcess> ftp_;
  std::unique_ptr<TMainForm> form_;  // last: goes first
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

// An update server that sends a byte every half second: the window shows and
// answers events while the session runs, and the session ends by its bound
// ("UpdateTimeLimit") with a log line, asking nothing.
TEST_F(UpdateWindows, ASlowUpdateServerNeverHoldsTheWindow) {
  ftp_options_.throttle = 2;
  Serve("a.dat=2.0.0.0\r\n");
  TMainForm& f = ShowMainForm();
  ASSERT_TRUE(f.UpdateCheckRunning());
  bool answered = false;
  QTimer::singleShot(0, [&] { answered = true; });  // an event-loop probe
  ASSERT_TRUE(testsupport::WaitUntil([&] { return answered; }));
  EXPECT_TRUE(f.UpdateCheckRunning());  // the window answered while the session went on
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !f.UpdateCheckRunning(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_NE(LogText().find("更新检查超过时间限制，已结束"), std::string::npos) << LogText();
  EXPECT_FALSE(f.FHandedOver);
}

// "检查版本更新" says how it ended: the server cannot be reached, nothing is
// newer, or the question.
TEST_F(UpdateWindows, TheManualCheckTellsEachOutcome) {
  TMainForm& f = ShowMainForm();  // nothing listens where "set.ini" points
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !f.UpdateCheckRunning(); }));  // the start's check: silent
  EXPECT_EQ(AnswerBox([&] { f.ta_UpdateExecute(); }, QMessageBox::Ok),
            QString::fromUtf16(u"无法连接更新服务器：连接被拒绝或服务器不可达"));

  WriteFile(app_ / "Update.ini", "[FileVer]\r\na.dat=2.0.0.0\r\n");
  Serve("a.dat=2.0.0.0\r\n");
  EXPECT_EQ(AnswerBox([&] { f.ta_UpdateExecute(); }, QMessageBox::Ok), QString::fromUtf16(u"已是最新版本"));

  WriteFile(server_dir_ / "upd/Update.ini", "[FileVer]\r\na.dat=2.0.0.1\r\n");
  EXPECT_EQ(AnswerBox([&] { f.ta_UpdateExecute(); }, QMessageBox::No),
            QString::fromUtf16(u"当前存在新版程序，是否更新？"));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !f.UpdateCheckRunning(); }));
  EXPECT_FALSE(f.FHandedOver);
  EXPECT_FALSE(std::filesystem::exists(app_ / "Update"));  // declined: thrown away
}
