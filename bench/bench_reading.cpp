// A reader on a far-away site: the sample site answers every request after
// 300 ms, the reader turns a page every 0.5 s through a 40-page chapter of
// 1500 x 2200 JPEG pages, with the real worker and the viewer offscreen. Prints
// the turns that waited longer than 100 ms and the median click-to-paint time
// with the default prefetch window, beside the same reader keeping one page
// ahead; then the same chapter reopened from the picture cache. Last, on a site
// that answers at once: click-to-paint of a jump to a page nothing has fetched
// yet (so it is also written to the picture cache), beside the same jump with no
// cache at all and beside a step to a page the window already holds. Also: from
// the last page into the next chapter, beside that chapter opened from the list.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <filesystem>
#include <unistd.h>

#include "catalogue/reading.h"
#include "catalogue/shared.h"
#include "catalogue/worker.h"
#include "demosite.h"
#include "timing.h"
#include "viewer/cartoonviewform.h"

namespace {

constexpr int kLatencyMs = 300;
constexpr int kTurnEveryMs = 500;
constexpr double kWaitedMs = 100;

bool WaitUntil(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

struct Reading {
  std::vector<double> turns;  // click to paint, ms
  long picture_requests = 0;
  bool ok = false;
  int Waited() const {
    return static_cast<int>(std::count_if(turns.begin(), turns.end(), [](double t) { return t > kWaitedMs; }));
  }
  double Median() const {
    std::vector<double> t = turns;
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[t.size() / 2];
  }
  double Max() const { return turns.empty() ? 0 : *std::max_element(turns.begin(), turns.end()); }
};

// Opens the chapter in a viewer of its own and turns through every page. `paced`:
// a turn every 0.5 s; otherwise each turn as soon as the next page is buffered.
Reading Read(demo::DemoSite& site, const std::string& cache_folder, int pages_ahead, bool paced) {
  Reading r;
  TMyCartoonThread worker(site.Root());
  worker.SetPrefetch(pages_ahead, kDefaultPrefetchConnections);
  worker.SetPictureCache(std::make_shared<TPictureCache>(cache_folder, TPictureCache::MegaBytes(500)));
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("c", site.Root() + "/comic/6/1.html");  // 40 pages
  SetCurrentChaptersList(chapters);
  TCartoonViewForm view(worker, nullptr);
  view.Inform = [](const QString&) {};
  view.show();
  const long pictures_before = site.Requests("/pic/");
  view.StartViewer();
  if (!WaitUntil([&] { return view.cb_ImageList->count() == 40 && !view.ViewerImageControl->FLoading; })) return r;
  for (int page = 1; page < 40; ++page) {
    if (paced) {
      QElapsedTimer pause;
      pause.start();
      WaitUntil([&] { return pause.elapsed() >= kTurnEveryMs; });
    } else if (!WaitUntil([&] {
                 TPictureBuffer b = worker.Buffers.Get(TPictureBuffers::Next);
                 return b.page == page && b.decoded;
               })) {
      return r;
    }
    QElapsedTimer t;
    t.start();
    view.btn_NextClick();
    if (!WaitUntil([&] { return !view.ViewerImageControl->FLoading && view.ViewerImageControl->HasPicture(); }))
      return r;
    r.turns.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (view.cb_ImageList->currentIndex() != page) return r;
  }
  r.picture_requests = site.Requests("/pic/") - pictures_before;
  r.ok = true;
  view.done(0);
  return r;
}

// Jumps to pages seven apart (outside any window kept before), each followed by
// one step forward once the next page is buffered. `cache_folder` empty: no
// picture cache.
struct Jumps {
  std::vector<double> fresh, prefetched;  // click to paint, ms
  bool ok = false;
};

bool JumpAndStep(demo::DemoSite& site, const std::string& cache_folder, int pages_ahead, Jumps& out) {
  TMyCartoonThread worker(site.Root());
  worker.SetPrefetch(pages_ahead, kDefaultPrefetchConnections);
  if (!cache_folder.empty())
    worker.SetPictureCache(std::make_shared<TPictureCache>(cache_folder, TPictureCache::MegaBytes(500)));
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("c", site.Root() + "/comic/6/1.html");  // 40 pages
  SetCurrentChaptersList(chapters);
  TCartoonViewForm view(worker, nullptr);
  view.Inform = [](const QString&) {};
  view.show();
  view.StartViewer();
  if (!WaitUntil([&] { return view.cb_ImageList->count() == 40 && !view.ViewerImageControl->FLoading; })) return false;
  auto painted = [&](int page) {
    return WaitUntil([&] {
      return !view.ViewerImageControl->FLoading && view.ViewerImageControl->HasPicture() &&
             view.cb_ImageList->currentIndex() == page;
    });
  };
  for (int page = 3; page + 1 < 40; page += 7) {
    QElapsedTimer t;
    view.cb_ImageList->setCurrentIndex(page);
    t.start();
    view.ta_LoadFromFileExecute();
    if (!painted(page)) return false;
    out.fresh.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (!WaitUntil([&] {
          TPictureBuffer b = worker.Buffers.Get(TPictureBuffers::Next);
          return b.page == page + 1 && b.decoded;
        }))
      return false;
    t.start();
    view.btn_NextClick();
    if (!painted(page + 1)) return false;
    out.prefetched.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  view.done(0);
  return true;
}

// Rounds with and without the cache taken in turn, so that the load of the
// machine weighs on both alike.
void JumpRounds(demo::DemoSite& site, const std::filesystem::path& base, const std::string& name, int pages_ahead,
                Jumps& cached, Jumps& bare) {
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    if (!JumpAndStep(site, (base / (name + std::to_string(round))).string(), pages_ahead, cached)) return;
    if (!JumpAndStep(site, "", pages_ahead, bare)) return;
  }
  cached.ok = bare.ok = true;
}

// Reading on into the next chapter on the far-away site: the last five pages of
// 第1话 read at a turn every 0.5 s, then "下一页" on its last page; click to paint
// of 第2话's first page. The reference: 第2话 opened as a chapter is from the list,
// with nothing fetched ahead and no cache.
bool ReadOn(demo::DemoSite& site, const std::string& cache_folder, bool from_the_end, std::vector<double>& out) {
  auto chapters = std::make_shared<TCTChaptersList>();
  TSiteClient rules(site.Root());
  rules.GetChapters(site.Root() + "/comic/6/index.html",
                    {[&](const std::string& n, const std::string& u) { chapters->Add(n, u); },
                     [](const std::string&, const std::string&) {}});
  if (chapters->Count() < 2) return false;
  TMyCartoonThread worker(site.Root());
  worker.SetPrefetch(kDefaultPrefetchPages, kDefaultPrefetchConnections);
  if (!cache_folder.empty())
    worker.SetPictureCache(std::make_shared<TPictureCache>(cache_folder, TPictureCache::MegaBytes(500)));
  TCartoonViewForm view(worker, nullptr);
  view.Inform = [](const QString&) {};
  view.show();
  auto second = chapters->Items(1);
  auto shows_first_page_of_second = [&] {
    return view.Reading().Chapter == second && view.cb_ImageList->currentIndex() == 0 &&
           !view.ViewerImageControl->FLoading && view.ViewerImageControl->HasPicture();
  };
  QElapsedTimer t;
  if (from_the_end) {
    view.StartViewer(TReading{chapters->Items(0), chapters, "b", site.Root() + "/comic/6/index.html", 34, nullptr});
    if (!WaitUntil([&] { return view.cb_ImageList->count() == 40 && !view.ViewerImageControl->FLoading; })) return false;
    for (int page = 35; page < 40; ++page) {
      QElapsedTimer pause;
      pause.start();
      WaitUntil([&] { return pause.elapsed() >= kTurnEveryMs; });
      view.btn_NextClick();
      if (!WaitUntil([&] { return !view.ViewerImageControl->FLoading && view.cb_ImageList->currentIndex() == page; }))
        return false;
    }
    QElapsedTimer pause;
    pause.start();
    WaitUntil([&] { return pause.elapsed() >= kTurnEveryMs; });
    t.start();
    view.btn_NextClick();
  } else {
    t.start();
    view.StartViewer(TReading{second, chapters, "b", site.Root() + "/comic/6/index.html", 0, nullptr});
  }
  if (!WaitUntil(shows_first_page_of_second)) return false;
  out.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  view.done(0);
  return true;
}

double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t.empty() ? 0 : t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  demo::SiteOptions options;
  options.picture_width = 1500;
  options.picture_height = 2200;
  options.latency_ms = kLatencyMs;
  demo::DemoSite site(options);
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("qvx-bench-reading-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  struct Cleanup {
    std::filesystem::path p;
    ~Cleanup() { std::filesystem::remove_all(p); }
  } cleanup{base};

  const Reading one = Read(site, (base / "one").string(), 1, true);
  const Reading window = Read(site, (base / "window").string(), kDefaultPrefetchPages, true);
  const Reading again = Read(site, (base / "window").string(), kDefaultPrefetchPages, false);
  if (!one.ok || !window.ok || !again.ok) {
    std::printf("bench: reading_300ms: a reader did not reach the last page\n");
    return 1;
  }

  // The first turn may wait while the window fills; the goal is no wait after it.
  const int waited_after_first = window.Waited() - (window.turns.front() > kWaitedMs ? 1 : 0);
  bench::Report("reading_300ms_turns_waiting_over_100ms", window.Waited(), "turns", "one_page_ahead", one.Waited(),
                0.0, true);
  std::printf("bench: reading_300ms_turns_waiting_over_100ms goal: no waiting turn after the first page: %s (%d)\n",
              waited_after_first == 0 ? "met" : "missed", waited_after_first);
  bench::Report("reading_300ms_median_click_to_paint", window.Median(), "ms", "one_page_ahead", one.Median(), 1.0,
                true);
  bench::Report("reading_again_from_cache_slowest_click_to_paint", again.Max(), "ms", "goal_16ms", 16.0, 1.0, true);
  std::printf("bench: reading_again_from_cache picture requests: %ld (goal 0): %s\n", again.picture_requests,
              again.picture_requests == 0 && again.Max() < 16 ? "met" : "missed");

  std::vector<double> read_on, opened;
  for (int round = 0; round < 3; ++round) {
    if (!ReadOn(site, (base / ("on" + std::to_string(round))).string(), true, read_on) ||
        !ReadOn(site, "", false, opened)) {
      std::printf("bench: reading_on_next_chapter: the next chapter did not paint\n");
      return 1;
    }
  }
  bench::Report("reading_300ms_next_chapter_click_to_paint", Median(read_on), "ms", "chapter_opened_from_the_list",
                Median(opened), 0.25, true);

  // A jump to a page fetched fresh should not pay for keeping it: the same jump
  // with no cache is the reference.
  demo::SiteOptions fast = options;
  fast.latency_ms = 0;
  demo::DemoSite near_site(fast);
  struct Mode {
    const char* name;
    int pages_ahead;
  } modes[] = {{"window", kDefaultPrefetchPages}, {"one_ahead", 1}};
  for (const Mode& m : modes) {
    Jumps cached, bare;
    JumpRounds(near_site, base, std::string("jump_") + m.name, m.pages_ahead, cached, bare);
    if (!cached.ok || !bare.ok) {
      std::printf("bench: reading_fresh_page_%s: a jump did not paint\n", m.name);
      return 1;
    }
    bench::Report(std::string("reading_fresh_page_click_to_paint_") + m.name, Median(cached.fresh), "ms",
                  "same_without_cache", Median(bare.fresh), 1.10, true);
    bench::Report(std::string("reading_prefetched_page_click_to_paint_") + m.name, Median(cached.prefetched), "ms",
                  "fresh_page", Median(cached.fresh), 0.25, true);
  }
  return 0;
}
