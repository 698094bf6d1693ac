// Downloaded chapters read with the site stopped: the worker opens them from
// their files (page list and pictures) and reads on into the next one. No
// picture cache: nothing could come from anywhere else.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include "catalogue/request.h"
#include "catalogue/worker.h"
#include "demosite.h"
#include "downloads/chapterdownload.h"
#include "downloads/offlinechapters.h"
#include "eventlog.h"
#include "tempdir.h"

using namespace std::chrono_literals;
using namespace downloads;

namespace {

class ViewerEvents : public IViewerSink, public testsupport::EventLog {
 public:
  void PageNamesFilled(const TEntriesSnapshot& e, int selected) override {
    Note("names " + std::to_string(e.items.size()) + " sel " + std::to_string(selected));
  }
  void ShowPicture(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded) override {
    Note("show " + std::to_string(page) + (bytes && decoded ? " decoded" : ""));
  }
  void PageFailed(int page, const std::string& m) override { Note("page failed " + std::to_string(page) + " " + m); }
  void ChapterFailed(const std::string& m) override { Note("chapter failed " + m); }
  void BookChaptersFilled(std::shared_ptr<TCTChaptersList> chapters) override {
    std::string names;
    for (int i = 0; i < chapters->Count(); ++i) names += " " + chapters->Items(i)->ChaptersName();
    Note("book chapters" + names);
  }
  void BookChaptersFailed(const std::string& m) override { Note("book chapters failed " + m); }
};

struct Decoded : TDecodedPicture {};

TDecodedPicturePtr Decode(const std::string& bytes) {
  if (QImage::fromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))).isNull())
    return nullptr;
  return std::make_shared<const Decoded>();
}

}  // namespace

TEST(OfflineReading, ADownloadedChapterReadsToItsEndAndOnWithTheSiteStopped) {
  testsupport::TempDir dir;
  auto site = std::make_unique<demo::DemoSite>(demo::SiteOptions{});
  const std::string root = site->Root();
  auto chapters = std::make_shared<TCTChaptersList>();
  chapters->Add("第1话", root + "/comic/6/1.html");  // 40 pages
  chapters->Add("第2话", root + "/comic/6/2.html");
  TDownloadSettings settings;
  settings.SiteRoot = root;
  settings.ReserveBytes = 0;
  for (int i = 0; i < 2; ++i) {
    const auto c = chapters->Items(i);
    const TChapterTask task{"书", "", c->ChaptersName(), c->ChaptersUrl(), dir / ("书/" + std::to_string(i + 1) + ".cbz"),
                            TDownloadFormat::Cbz};
    ASSERT_EQ(DownloadChapter(task, settings, {}).Outcome, TDownloadOutcome::Done);
  }
  site.reset();  // the site is gone: every request fails at once

  auto events = std::make_shared<ViewerEvents>();
  TMyCartoonThread worker(root);
  worker.ErrorPause = 0ms;
  worker.SetPrefetch(4, 3);
  worker.SetPictureDecoder(Decode);
  worker.SetViewerSink(events);
  worker.SetOfflineChapters(std::make_shared<TOfflineChapters>(std::make_shared<TDownloadIndex>(dir.path())));
  auto run = [&](TCartoonRequest r) {
    events->Clear();
    worker.Signal(std::move(r));
  };

  const auto first = chapters->Items(0), second = chapters->Items(1);
  TCartoonRequest open = OpenChapterRequest({}, first, 0);
  open.NextChapter = second;
  open.BookAddress = root + "/comic/6/index.html";  // as a history entry knows it
  run(open);
  ASSERT_TRUE(events->WaitFor("show 0 decoded")) << ::testing::PrintToString(events->Events());
  EXPECT_EQ(events->Events().front(), "names 40 sel 0");
  // The book's chapters cannot be had (no site, nothing cached): those
  // downloaded with it stand in, for the viewer to read on into.
  EXPECT_TRUE(events->WaitFor("book chapters 第1话 第2话")) << ::testing::PrintToString(events->Events());
  for (int page : {1, 2, 20, 38, 39}) {  // to the last page
    TCartoonRequest turn = PageChangeRequest({}, first, page, plAll);
    turn.NextChapter = second;
    run(turn);
    ASSERT_TRUE(events->WaitFor("show " + std::to_string(page) + " decoded"))
        << page << ::testing::PrintToString(events->Events());
  }
  // Reading on: the next chapter opens from its file too.
  run(OpenChapterRequest({}, second, 0));
  ASSERT_TRUE(events->WaitFor("show 0 decoded")) << ::testing::PrintToString(events->Events());
  EXPECT_EQ(events->Events().front(), "names " + std::to_string(second->Images->Count()) + " sel 0");
  EXPECT_GT(second->Images->Count(), 0);
}
