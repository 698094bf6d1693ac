// From a Next click to the new page painted, with the neighbour prefetched, on
// 1500 x 2200 JPEG pages from the sample site; beside the image control's own
// load-and-paint of such a page. And from Escape to the viewer gone, opened as
// the program opens it, while the site holds the page it fetches. And a Space
// that scrolls a tall page, key to paint, beside the turn.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "catalogue/shared.h"
#include "catalogue/worker.h"
#include "demosite.h"
#include "timing.h"
#include "viewer/cartoonviewform.h"

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  demo::SiteOptions options;
  options.picture_width = 1500;
  options.picture_height = 2200;
  demo::DemoSite site(options);
  TMyCartoonThread worker(site.Root());
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("c", site.Root() + "/comic/6/1.html");  // 40 pages
  SetCurrentChaptersList(chapters);
  {
    TCartoonViewForm view(worker, nullptr);
    view.Inform = [](const QString&) {};
    view.show();
    view.StartViewer();
    if (!WaitUntil([&] { return view.cb_ImageList->count() == 40 && !view.ViewerImageControl->FLoading; })) return 1;

    std::vector<double> turns;
    for (int i = 0; i < 15; ++i) {
      const int next = view.cb_ImageList->currentIndex() + 1;
      // Wait until the neighbour is buffered and decoded, as when a reader turns pages.
      if (!WaitUntil([&] {
            TPictureBuffer b = worker.Buffers.Get(TPictureBuffers::Next);
            return b.page == next && b.decoded;
          }))
        return 1;
      QElapsedTimer t;
      t.start();
      view.btn_NextClick();  // shows the buffered page and paints synchronously
      turns.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      if (view.ViewerImageControl->FLoading) std::printf("bench: turn %d was not served from the buffer\n", i);
    }
    std::sort(turns.begin(), turns.end());
    const double turn = turns[turns.size() / 2];

    // The reference: the control's own load-and-paint of the same kind of page.
    TPictureBuffer page = worker.Buffers.Get(TPictureBuffers::Current);
    double ref = bench::MedianMs(9, [&] { view.ViewerImageControl->LoadImage(page.bytes.get()); });
    bench::Report("viewer_next_click_to_paint_1500x2200", turn, "ms", "image_control_load_and_paint", ref, 1.0, true);
    std::printf("bench: viewer_next_click_to_paint_1500x2200 goal: median under 16 ms: %s\n", turn < 16 ? "met" : "missed");

    // Space on a page taller than the view scrolls it (key to paint), beside the
    // turn to a prefetched page: scrolling must not be slower than turning.
    std::vector<double> scrolls;
    const int page_shown = view.cb_ImageList->currentIndex();
    for (int i = 0; i < 15; ++i) {
      view.SizeModeClick(stFitWidth);  // laid out afresh, at its top
      QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
      QElapsedTimer t;
      t.start();
      QApplication::sendEvent(&view, &space);  // moves the page and paints synchronously
      scrolls.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      if (view.cb_ImageList->currentIndex() != page_shown) {
        std::printf("bench: the Space turned instead of scrolling\n");
        return 1;
      }
    }
    std::sort(scrolls.begin(), scrolls.end());
    bench::Report("viewer_space_scroll_key_to_paint_1500x2200", scrolls[scrolls.size() / 2], "ms",
                  "viewer_next_click_to_paint_1500x2200", turn, 1.0, true);
  }

  // Escape while the site holds the page asked for: the modal loop ends and the
  // window is freed without waiting for the fetch.
  std::vector<double> closes;
  for (int i = 0; i < 7; ++i) {
    const int jobs = worker.JobsRun();
    bool ready = false;
    QElapsedTimer t;
    QTimer::singleShot(0, [&] {
      TCartoonViewForm* v = CartoonViewForm();
      if (!v || !WaitUntil([&] { return v->cb_ImageList->count() == 40 && !v->ViewerImageControl->FLoading; })) {
        if (v) v->done(0);
        return;
      }
      v->Inform = [](const QString&) {};
      if (!WaitUntil([&] { return worker.JobsRun() == jobs + 1; })) return v->done(0);  // the chapter's job ended
      const long requests = site.Requests();
      site.HoldRequests(true);
      v->btn_Last->click();
      ready = WaitUntil([&] { return site.Requests() > requests; });
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      t.start();
      QApplication::sendEvent(v, &escape);
    });
    ShowCartoonView(worker, nullptr);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    site.HoldRequests(false);
    if (!ready || !WaitUntil([&] { return worker.JobsRun() >= jobs + 2; })) return 1;
    closes.push_back(ms);
  }
  std::sort(closes.begin(), closes.end());
  const double close = closes[closes.size() / 2];
  bench::Report("viewer_escape_to_closed_with_a_fetch_held", close, "ms", "goal", 100, 1.0, true);
  return 0;
}
