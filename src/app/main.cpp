// Quillvex: the comic reader.
#include <QApplication>
#include <QMessageBox>

#include "app/mainform.h"
#include "common/log.h"
#include "desktop/desktop.h"
#include "icons/icons.h"
#include "thread/basethread.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "viewer/cartoonviewform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quillvex");
  QGuiApplication::setDesktopFileName("Quillvex");  // ties the windows to the menu entry
  QApplication::setWindowIcon(icons::Icon(icons::kAppIcon));
  QApplication::setQuitOnLastWindowClosed(false);
  desktop::LoadQtTranslations();  // the program speaks Chinese, Qt's own buttons too
  desktop::TReadOnlyNotice read_only(platform::ProgramFolder());
  WriteLog("程序启动");  // each run starts the day's log, which support asks for first
  TMainForm* main_form = nullptr;
  TMainForm::Questions questions;
  questions.OpenViewer = [&main_form] {
    ShowCartoonView(*main_form->CartoonThread, main_form->Config.get(), main_form);
    main_form->ViewerClosed();
  };
  questions.ShowError = read_only.Filter(
      [&main_form](const QString& m) { QMessageBox::critical(main_form, "Quillvex", m); });
  TMainForm form(questions);
  main_form = &form;
  if (form.FHandedOver) return 0;
  form.show();
  read_only.Tell([&form](const QString& m) { QMessageBox::warning(&form, "Quillvex", m); });
  desktop::InstallDesktopEntry(desktop::RunningExecutable());
  return app.exec();
}
