// From a Next click to the new page painted, with the neighbour prefetched, on
// 1500 x 2200 JPEG pages from the sample site; beside the image control's own
// load-and-paint of such a page.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QThread>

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
  return 0;
}
