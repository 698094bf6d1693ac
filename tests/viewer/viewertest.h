#pragma once
// The viewer window as the program opens it: the main window reads a chapter (from
// the history or the chapter list), ShowCartoonView runs its modal loop as
// Quillvex's entry runs it, and each test acts from inside that loop. Qt's
// offscreen platform, the real worker and the sample site.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "catalogue/shared.h"
#include "demosite.h"
#include "platform/folders.h"
#include "qtwait.h"
#include "tempdir.h"
#include "viewer/cartoonviewform.h"
#include "viewer/workpanel.h"

namespace {

using testsupport::WaitUntil;
using testsupport::WriteFile;

constexpr char kChapter[] = "/comic/6/1.html";  // 40 pages

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(app_.path());
    setenv("XDG_CONFIG_HOME", (app_ / "xdg").c_str(), 1);
    WriteConfig("");
    WriteFile(app_ / "set.ini", "[Server]\r\nPort=1\r\n");  // no update server: quick
  }
  void TearDown() override {
    form_.reset();
    platform::SetProgramFolder("");
  }
  void WriteConfig(const std::string& extra) {
    WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=" + site_->Root() + "\r\nAutoRun=0\r\n" + extra);
  }
  // The main window with the viewer opened as Quillvex opens it, the chapter
  // `chapter` in its history (at the sample site unless `root` names another
  // host), the latest books shown.
  TMainForm& Open(const std::string& chapter = kChapter, const std::string& root = "") {
    WriteFile(app_ / "MyHistory.xml", "<History><CTChaptersList ChaptersName=\"c\" ChaptersUrl=\"" +
                                          (root.empty() ? site_->Root() : root) + chapter + "\"/></History>");
    return Start();
  }
  // The program ends and starts again on the files it left.
  TMainForm& Restart() {
    form_.reset();
    return Start();
  }
  TMainForm& Start() {
    TMainForm::Questions q;
    q.ConfirmExit = [] { return true; };
    q.ShowError = [this](const QString& m) {
      if (on_error_) on_error_(m);
    };
    q.OpenUrl = [](const std::string&) {};
    q.OpenViewer = [this] {  // as Quillvex's own entry opens it
      ShowCartoonView(*form_->CartoonThread, form_->Config.get(), form_.get(), &form_->Browsing().Reading,
                      form_->ReadingLog.get());
      form_->ViewerClosed();
    };
    form_ = std::make_unique<TMainForm>(q);
    form_->show();
    EXPECT_TRUE(WaitUntil([&] { return form_->lv_BooksList->topLevelItemCount() == 30; }));
    return *form_;
  }
  // Runs `inside` within the viewer's modal loop once `open` has opened it. A
  // scenario that stops early leaves the viewer open: it is ended here.
  void WithViewer(const std::function<void()>& open, const std::function<void(TCartoonViewForm&)>& inside) {
    bool ran = false;
    QTimer::singleShot(0, form_.get(), [&] {
      ASSERT_TRUE(WaitUntil([] { return CartoonViewForm() != nullptr; }));
      TCartoonViewForm& v = *CartoonViewForm();
      v.Inform = [this](const QString& m) { informed_ << m; };
      ran = true;
      inside(v);
      if (CartoonViewForm() && CartoonViewForm()->isVisible()) CartoonViewForm()->done(QDialog::Rejected);
    });
    open();
    EXPECT_TRUE(ran);
    EXPECT_EQ(CartoonViewForm(), nullptr);  // freed when the modal loop ended
  }
  // Reads the history entry shown at node `node` (the newest at 0).
  void ReadHistory(int node, const std::function<void(TCartoonViewForm&)>& inside) {
    WithViewer(
        [this, node] {
          form_->tv_History->setCurrentItem(form_->tv_History->topLevelItem(node));
          form_->tv_HistoryDblClick();
        },
        inside);
  }
  void FromHistory(const std::function<void(TCartoonViewForm&)>& inside) { ReadHistory(0, inside); }
  static bool Loaded(TCartoonViewForm& v, int ms = 15000) {
    return WaitUntil([&] { return !v.ViewerImageControl->FLoading && v.cb_ImageList->count() > 0; }, ms);
  }
  bool NextBuffered(TCartoonViewForm& v) {
    return WaitUntil([&] {
      return form_->CartoonThread->Buffers.Get(TPictureBuffers::Next).page == v.cb_ImageList->currentIndex() + 1;
    });
  }
  // A key as the user presses it: to the widget with the focus.
  static void Key(TCartoonViewForm& v, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != &v) target = &v;
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
  }
  static void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  static void Click(QWidget* w, QPoint at, Qt::MouseButton button) {
    Mouse(w, QEvent::MouseButtonPress, at, button);
    Mouse(w, QEvent::MouseButtonRelease, at, button);
  }
  static void Wheel(QWidget* w, QPoint delta) {
    const QPoint at(w->width() / 2, w->height() / 2);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  }
  int Jobs() const { return form_->CartoonThread->JobsRun(); }
  unsigned long LastRequest() const { return form_->CartoonThread->LastRequest(); }
  // The main window's next request is the next job, and the only one: a request
  // the viewer left behind would run before it.
  void ExpectOnlyTheMainWindowRunsNext(int jobs_before) {
    form_->ta_GetBooksListByUpdateExecute();
    ASSERT_TRUE(WaitUntil([&] { return Jobs() > jobs_before && form_->lv_BooksList->topLevelItemCount() == 30; }));
    EXPECT_EQ(Jobs(), jobs_before + 1);
  }
  static QString Title(TCartoonViewForm& v) {
    v.pnl_Work->repaint();
    return v.windowTitle();
  }
  // Whether the panel shows a picture at its upper middle (or only its background).
  static bool PicturePainted(TCartoonViewForm& v) {
    const QImage shot = v.pnl_Work->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 4) != v.pnl_Work->palette().color(QPalette::Window);
  }

  testsupport::TempDir app_;
  std::unique_ptr<demo::DemoSite> site_ = std::make_unique<demo::DemoSite>(demo::SiteOptions{});
  std::unique_ptr<TMainForm> form_;
  QStringList informed_;
  std::function<void(const QString&)> on_error_;  // the main window shows an error
};

}  // namespace
