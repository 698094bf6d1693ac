// Quillvex: the comic reader.
#include <QApplication>
#include <QMessageBox>

#include "app/mainform.h"
#include "app/messagebox.h"
#include "app/singleinstance.h"
#include "common/log.h"
#include "desktop/desktop.h"
#include "icons/icons.h"
#include "thread/basethread.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "viewer/cartoonviewform.h"

namespace {

// A dialog in front of the main window (the viewer, the settings, a question)
// comes to the front with it.
void RaiseModal() {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
    modal->raise();
    modal->activateWindow();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quillvex");
  QGuiApplication::setDesktopFileName("Quillvex");  // ties the windows to the menu entry
  QApplication::setWindowIcon(icons::Icon(icons::kAppIcon));
  QApplication::setQuitOnLastWindowClosed(false);
  desktop::LoadQtTranslations();  // the program speaks Chinese, Qt's own buttons too

  // One copy per program folder and user: two would save their favourites and
  // history over each other's. A later start shows the running copy and ends
  // before it writes anything.
  TSingleInstance instance(platform::ProgramFolder());
  switch (instance.Start()) {
    case TSingleInstance::siFirst:
      break;
    case TSingleInstance::siSignalled:
      return 0;
    case TSingleInstance::siUnreachable:
      ShowMessageBox(nullptr, QMessageBox::Information, "Quillvex",
                     QString::fromUtf16(u"Quillvex已经在这个文件夹中运行，但没有响应，请先退出它。"));
      return 0;
  }

  desktop::TReadOnlyNotice read_only(platform::ProgramFolder());
  PruneOldLogs();  // a month of logs is kept
  WriteLog("程序启动");  // each run starts the day's log, which support asks for first
  TMainForm* main_form = nullptr;
  instance.OnShowRequested = [&main_form] {
    if (main_form && !main_form->FHandedOver) main_form->ta_Show_MainExecute();
    RaiseModal();
  };
  TMainForm::Questions questions;
  questions.OpenViewer = [&main_form] {
    ShowCartoonView(*main_form->CartoonThread, main_form->Config.get(), main_form, &main_form->Browsing().Reading,
                    main_form->ReadingLog.get());
    main_form->ViewerClosed();
  };
  questions.ShowError = read_only.Filter(
      [&main_form](const QString& m) { ShowMessageBox(main_form, QMessageBox::Critical, "Quillvex", m); });
  TMainForm form(questions);
  main_form = &form;
  if (form.FHandedOver) return 0;
  form.show();
  read_only.Tell([&form](const QString& m) { ShowMessageBox(&form, QMessageBox::Warning, "Quillvex", m); });
  desktop::InstallDesktopEntry(desktop::RunningExecutable());
  return app.exec();
}
