// Quillvex: the comic reader.
#include <QApplication>

#include "app/mainform.h"
#include "common/log.h"
#include "thread/basethread.h"
#include "platform/codepage.h"
#include "viewer/cartoonviewform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quillvex");
  QApplication::setQuitOnLastWindowClosed(false);
  TMainForm* main_form = nullptr;
  TMainForm::Questions questions;
  questions.OpenViewer = [&main_form] {
    ShowCartoonView(*main_form->CartoonThread, main_form->Config.get(), main_form);
    main_form->ViewerClosed();
  };
  TMainForm form(questions);
  main_form = &form;
  if (form.FHandedOver) return 0;
  form.show();
  return app.exec();
}
