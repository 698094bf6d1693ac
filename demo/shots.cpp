// quillvex-demo-shots: opens Quillvex's windows on the sample site, walks through
// the letter index, a book and a chapter, and saves screenshots.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTreeWidget>

#include <cstdio>
#include <string>

#include "app/mainform.h"
#include "catalogue/shared.h"
#include "viewer/cartoonviewform.h"

namespace {

// Runs the Qt event loop in slices of at most 20 ms until `done` answers true, and answers false
// once more than `ms` (15 s by default) have passed; the last processEvents lets pending paints
// finish before a grab.
bool WaitUntil(const std::function<bool()>& done, int ms = 15000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  QApplication::processEvents();
  return true;
}

// Renders the widget into an image and saves it under dir/name; QPixmap::save picks the format
// from the name's suffix, here ".png".
void Shot(QWidget& w, const std::string& dir, const char* name) {
  std::string path = dir + "/" + name;
  w.grab().save(QString::fromStdString(path));
  std::printf("demo: saved %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: quillvex-demo-shots OUTPUT_DIR  (run in the program folder's environment)\n");
    return 1;
  }
  const std::string out = argv[1];
  // Null until the form below is built; OpenViewer reads it, so the form must not call OpenViewer
  // from its constructor.
  TMainForm* main_form = nullptr;
  TMainForm::Questions q;
  q.OpenUrl = [](const std::string&) {};
  // The whole viewer run happens inside this callback: the view is shown, both pages are shot,
  // ViewerClosed is reported, and the view is destroyed when the callback returns.
  q.OpenViewer = [&] {
    TCartoonViewForm view(*main_form->CartoonThread, main_form->Config.get(), main_form);
    view.show();
    view.StartViewer();
    WaitUntil([&] { return view.cb_ImageList->count() > 0 && !view.ViewerImageControl->FLoading; });
    Shot(view, out, "4-viewer.png");
    view.btn_NextClick();
    WaitUntil([&] { return !view.ViewerImageControl->FLoading; });
    Shot(view, out, "5-viewer-page-2.png");
    main_form->ViewerClosed();
  };
  TMainForm form(q);
  main_form = &form;
  // With FHandedOver set, the program ends at once with 0 and saves no shots.
  if (form.FHandedOver) return 0;
  form.show();
  auto rows = [&] { return form.lv_BooksList->topLevelItemCount(); };
  // Rows in the list show that the site answered; 15 s without any ends the run with 1.
  if (!WaitUntil([&] { return rows() > 0; })) {
    std::fprintf(stderr, "demo: the sample site did not answer\n");
    return 1;
  }
  form.pgc_Work->setCurrentIndex(1);
  Shot(form, out, "1-latest.png");
  form.ta_GetBooksListByLetterExecute(form.Letters[2]);
  WaitUntil([&] { return form.cb_BooksList->count() > 1 && rows() > 0; });
  Shot(form, out, "2-letter-C.png");
  form.lv_BooksList->setCurrentItem(form.lv_BooksList->topLevelItem(0));
  form.lv_BooksListDblClick();
  // Rows were already present from the letter index, so the test also needs a first row starting
  // with "第" to know that the book's own list has replaced it.
  WaitUntil([&] { return form.JobKind() == 1 && rows() > 0 && form.lv_BooksList->topLevelItem(0)->text(0).startsWith(QString::fromUtf16(u"第")); });
  Shot(form, out, "3-book.png");
  form.lv_BooksList->setCurrentItem(form.lv_BooksList->topLevelItem(0));
  // A second double-click on the first row; main returns right after it, so the viewer shots are
  // taken only if this call runs OpenViewer before returning.
  form.lv_BooksListDblClick();
  return 0;
}
