// Reading on from one chapter to the next, against the sample site: the pages
// fetched ahead reach into the next chapter near the end and that chapter opens
// from them; a chapter read from the history learns its book's chapters; the
// picture address kept for a page is only a hint; a kept picture that does not
// decode is dropped.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <mutex>

#include "catalogue/reading.h"
#include "catalogue/sitepictures.h"
#include "catalogue/worker.h"
#include "demosite.h"
#include "eventlog.h"
#include "platform/folders.h"
#include "reading/chapterwindow.h"
#include "reading/picturesource.h"
#include "tempdir.h"
#include "wait.h"

using namespace std::chrono_literals;

namespace {

// What the worker tells the viewer, in order.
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
    {
      std::lock_guard lock(mutex_);
      book_chapters_ = chapters;
    }
    Note("book chapters " + std::to_string(chapters->Count()));
  }
  void BookChaptersFailed(const std::string& m) override { Note("book chapters failed " + m); }

  std::shared_ptr<TCTChaptersList> BookChapters() {
    std::lock_guard lock(mutex_);
    return book_chapters_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<TCTChaptersList> book_chapters_;
};

struct Decoded : TDecodedPicture {};

siterules::TRecordOut Into(std::function<void(const std::string&, const std::string&)> add) {
  return {std::move(add), [](const std::string&, const std::string&) {}};
}

// The viewer's decoder in substance: what Qt cannot read is no picture.
TDecodedPicturePtr Decode(const std::string& bytes) {
  if (QImage::fromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))).isNull())
    return nullptr;
  return std::make_shared<const Decoded>();
}

class ReadingOnTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.path()); }
  void TearDown() override {
    worker_.reset();
    platform::SetProgramFolder("");
  }
  void StartWorker(std::shared_ptr<TPictureCache> cache, int pages_ahead = 4) {
    worker_ = std::make_unique<TMyCartoonThread>(site_->Root());
    worker_->ErrorPause = 0ms;
    worker_->SetPrefetch(pages_ahead, 3);
    worker_->SetPictureCache(std::move(cache));
    worker_->SetPictureDecoder(Decode);
    worker_->SetViewerSink(events_);
  }
  // The chapters of book `book`, read by the site rules.
  std::shared_ptr<TCTChaptersList> Chapters(int book) {
    auto chapters = std::make_shared<TCTChaptersList>();
    TSiteClient site(site_->Root());
    site.GetChapters(BookUrl(book), Into([&](const std::string& n, const std::string& u) { chapters->Add(n, u); }));
    return chapters;
  }
  std::string BookUrl(int book) const { return site_->Root() + "/comic/" + std::to_string(book) + "/index.html"; }
  void Run(TCartoonRequest request) {
    events_->Clear();
    worker_->Signal(std::move(request));
  }
  std::shared_ptr<TPictureCache> NewCache() {
    return std::make_shared<TPictureCache>(TPictureCache::DefaultFolder(), TPictureCache::MegaBytes(100));
  }

  testsupport::TempDir dir_;
  std::unique_ptr<demo::DemoSite> site_ = std::make_unique<demo::DemoSite>(demo::SiteOptions{});
  std::shared_ptr<ViewerEvents> events_ = std::make_shared<ViewerEvents>();
  std::unique_ptr<TMyCartoonThread> worker_;
};

}  // namespace

// Far from the end nothing of the next chapter is asked for; on the last page
// the next chapter's page list and its first four pages are fetched, and the
// next chapter then opens from them without asking the site for its first
// page again (no cache: only the window that led into it can hold them).
TEST_F(ReadingOnTest, NearTheEndTheWindowReachesIntoTheNextChapterWhichOpensFromIt) {
  StartWorker(nullptr);
  auto chapters = Chapters(6);
  ASSERT_GE(chapters->Count(), 3);
  auto first = chapters->Items(0), second = chapters->Items(1);
  const std::string second_pages = "/page/6/2/", second_pictures = "/pic/6/2/";

  TCartoonRequest open = OpenChapterRequest({}, first, 0);
  open.NextChapter = second;
  Run(open);
  ASSERT_TRUE(events_->WaitFor("show 0 decoded"));
  const int count = first->Images->Count();
  ASSERT_GT(count, 10);
  Run(PageChangeRequest({}, first, 5, plAll));
  ASSERT_TRUE(events_->WaitFor("show 5"));
  ASSERT_TRUE(worker_->Window()->Prefetcher()->WaitIdle(20s));
  EXPECT_EQ(site_->Attempts("/comic/6/2.html"), 0);
  EXPECT_EQ(site_->Requests(second_pictures), 0);

  TCartoonRequest last = PageChangeRequest({}, first, count - 1, plAll);
  last.NextChapter = second;
  Run(last);
  ASSERT_TRUE(events_->WaitFor("show " + std::to_string(count - 1)));
  EXPECT_TRUE(testsupport::WaitFor([&] { return site_->Requests(second_pictures) == 4; }));
  EXPECT_EQ(site_->Attempts("/comic/6/2.html"), 1);
  for (int page = 1; page <= 4; ++page)
    EXPECT_EQ(site_->Attempts(second_pictures + std::to_string(page) + ".jpg"), 1) << page;

  TCartoonRequest next = OpenChapterRequest({}, second, 0);
  next.NextChapter = chapters->Items(2);
  Run(next);
  ASSERT_TRUE(events_->WaitFor("show 0 decoded"));
  EXPECT_EQ(events_->Events().front(), "names " + std::to_string(second->Images->Count()) + " sel 0");
  EXPECT_EQ(site_->Attempts("/comic/6/2.html"), 1);  // the page list fetched once
  EXPECT_EQ(site_->Attempts(second_pictures + "1.jpg"), 1);
  EXPECT_EQ(site_->Attempts(second_pages + "1.html"), 1);
  ASSERT_TRUE(worker_->Window()->Prefetcher()->WaitIdle(20s));
  EXPECT_EQ(site_->Attempts(second_pictures + "2.jpg"), 1);  // page 2 was in the window too
}

// The next chapter's page list fails while the reader nears the end: it is asked
// for once, not again at every turn (each would make the reader's next turn wait
// behind a failing fetch); its opening asks again and, the site back, opens.
TEST_F(ReadingOnTest, ANextChapterThatFailsToLeadIsNotAskedForAtEveryTurn) {
  StartWorker(nullptr);
  auto chapters = Chapters(6);
  ASSERT_GE(chapters->Count(), 2);
  auto first = chapters->Items(0), second = chapters->Items(1);
  site_->AddFailRule({0, "/comic/6/2.html", -1});
  Run(OpenChapterRequest({}, first, 0));
  ASSERT_TRUE(events_->WaitFor("show 0"));
  const int count = first->Images->Count();
  int asked = 0;
  for (int page = count - 3; page < count; ++page) {
    TCartoonRequest turn = PageChangeRequest({}, first, page, plAll);
    turn.NextChapter = second;
    Run(turn);
    ASSERT_TRUE(events_->WaitFor("show " + std::to_string(page)));
    ASSERT_TRUE(testsupport::WaitFor([&] { return worker_->Idle(); }));
    if (page == count - 3) asked = site_->Attempts("/comic/6/2.html");
  }
  EXPECT_GT(asked, 0);
  EXPECT_EQ(site_->Attempts("/comic/6/2.html"), asked);

  site_->ClearFailRules();
  Run(OpenChapterRequest({}, second, 0));
  EXPECT_TRUE(events_->WaitFor("show 0"));
}

// A chapter from the history whose book could not be read: the viewer is told
// (so that the chapter's end is not taken for the book's), and a page change
// that carries the book's address asks again.
TEST_F(ReadingOnTest, ABookWhoseChaptersFailIsToldAndAskedForAgainByATurn) {
  StartWorker(nullptr);
  auto entry = std::make_shared<TCTChaptersList>();
  entry->Add("书 第1话", site_->Root() + "/comic/6/1.html");
  site_->AddFailRule({0, "/comic/6/index.html", -1});
  TCartoonRequest open = OpenChapterRequest({}, entry->Items(0), 0);
  open.BookAddress = BookUrl(6);
  Run(open);
  ASSERT_TRUE(events_->WaitFor("book chapters failed"));

  site_->ClearFailRules();
  const int last = entry->Items(0)->Images->Count() - 1;
  TCartoonRequest turn = PageChangeRequest({}, entry->Items(0), last, plAll);
  turn.BookAddress = BookUrl(6);
  Run(turn);
  EXPECT_TRUE(events_->WaitFor("book chapters 8"));
}

// A chapter read from the history knows only its book's address: its first job
// hands the book's chapters to the viewer, from the site or, with the site away,
// from the cache.
TEST_F(ReadingOnTest, AChapterFromTheHistoryLearnsItsBooksChaptersAlsoWithTheSiteAway) {
  StartWorker(NewCache());
  auto entry = std::make_shared<TCTChaptersList>();
  entry->Add("书 第2话", site_->Root() + "/comic/6/2.html");
  TCartoonRequest open = OpenChapterRequest({}, entry->Items(0), 0);
  open.BookAddress = BookUrl(6);
  Run(open);
  ASSERT_TRUE(events_->WaitFor("book chapters 8"));
  auto book = events_->BookChapters();
  EXPECT_EQ(ChapterBeside(*book, *entry->Items(0), 1)->ChaptersUrl(), site_->Root() + "/comic/6/3.html");
  ASSERT_TRUE(worker_->Window()->Prefetcher()->WaitIdle(20s));

  // Restarted with the site away: the page list, the first page and the book's
  // chapters all come from the cache.
  worker_.reset();
  StartWorker(NewCache());
  const std::string root = site_->Root();
  site_.reset();
  auto again = std::make_shared<TCTChaptersList>();
  again->Add("书 第2话", root + "/comic/6/2.html");
  open = OpenChapterRequest({}, again->Items(0), 0);
  open.BookAddress = root + "/comic/6/index.html";
  Run(open);
  ASSERT_TRUE(events_->WaitFor("book chapters 8"));
  EXPECT_TRUE(events_->WaitFor("show 0 decoded"));
}

// Bytes that start like a JPEG and do not decode: the page shown does not stay
// kept (its keeping comes after the page was delivered, and may still be under
// way), and a picture a cache holds (as an older version kept it) is dropped with
// its address, so that "刷新" reads the page again and shows it.
TEST_F(ReadingOnTest, APictureThatDoesNotDecodeDoesNotStayKept) {
  auto cache = NewCache();
  StartWorker(cache);
  auto chapters = Chapters(6);
  auto chapter = chapters->Items(0);
  const std::string fake = std::string("\xff\xd8\xff\xe0", 4) + std::string(2000, 'j');

  site_->SetPictureAnswer(demo::PictureAnswer::FakeJpeg);
  Run(OpenChapterRequest({}, chapter, 0));
  ASSERT_TRUE(events_->WaitFor("page failed 0 图片无法解码"));
  ASSERT_TRUE(worker_->Window()->Prefetcher()->WaitIdle(20s));  // every keep under way has ended
  const std::string page0 = chapter->Images->Items(0)->ImageUrl();
  EXPECT_FALSE(cache->FindPictureUrl(page0));
  EXPECT_FALSE(cache->FindPicture(site_->Root() + "/pic/6/1/1.jpg"));

  // As an older version kept it: the page's address and the fake picture.
  const std::string picture = site_->Root() + "/pic/6/1/1.jpg";
  ASSERT_TRUE(cache->StorePicture(picture, fake));
  ASSERT_TRUE(cache->StorePictureUrl(page0, picture));
  site_->SetPictureAnswer(demo::PictureAnswer::Picture);
  Run(PageChangeRequest({}, chapter, 0, plAll));
  ASSERT_TRUE(events_->WaitFor("page failed 0 图片无法解码"));
  EXPECT_FALSE(cache->FindPicture(picture));  // dropped with the address that led to it
  EXPECT_FALSE(cache->FindPictureUrl(page0));
  const int asked = site_->Attempts("/pic/6/1/1.jpg"), read = site_->Attempts("/page/6/1/1.html");

  Run(PageChangeRequest({}, chapter, 0, plAll));  // "刷新"
  ASSERT_TRUE(events_->WaitFor("show 0 decoded"));
  EXPECT_EQ(site_->Attempts("/page/6/1/1.html"), read + 1);
  EXPECT_EQ(site_->Attempts("/pic/6/1/1.jpg"), asked + 1);
  EXPECT_TRUE(testsupport::WaitFor([&] { return cache->FindPicture(picture).has_value(); }));
  EXPECT_TRUE(Decode(*cache->FindPicture(picture)));
}

// A page found to be no picture is dropped whether its keeping comes before or
// after: a keep that comes later writes nothing.
TEST_F(ReadingOnTest, AKeepThatComesAfterThePageWasRefusedWritesNothing) {
  auto cache = NewCache();
  TCachedPictureSource source(cache, MakeSitePictures);
  const std::string first = site_->Root() + "/page/6/1/1.html", second = site_->Root() + "/page/6/1/2.html";
  site_->SetPictureAnswer(demo::PictureAnswer::FakeJpeg);  // starts like a picture: the source keeps it
  TSourcedPicture kept_first = source.Fetch(first), refused_first = source.Fetch(second);
  ASSERT_TRUE(kept_first.Keep && refused_first.Keep);
  kept_first.Keep(kept_first.Bytes);
  ASSERT_TRUE(cache->FindPictureUrl(first));
  source.Forget(first);  // kept, then found to be none
  source.Forget(second);  // found to be none before its keep ran
  refused_first.Keep(refused_first.Bytes);
  for (const std::string& page : {first, second}) {
    EXPECT_FALSE(cache->FindPictureUrl(page)) << page;
    EXPECT_FALSE(cache->FindPicture(site_->Root() + "/pic/6/1/" + (page == first ? "1" : "2") + ".jpg")) << page;
  }
}

// The picture address kept for a page is asked first once its picture is gone;
// when it fails (gone, or busy three times) or answers no picture, the page is
// read again and its present address used and kept.
TEST_F(ReadingOnTest, TheKeptPictureAddressIsOnlyAHint) {
  auto cache = NewCache();
  auto chapters = Chapters(6);
  auto images = std::make_shared<TCTImagesList>();
  TSiteClient site(site_->Root());
  site.GetPages(chapters->Items(0)->ChaptersUrl(),
                Into([&](const std::string& n, const std::string& u) { images->Add(n, u); }));
  TCachedPictureSource source(cache, MakeSitePictures);

  struct Case {
    const char* what;
    int page;                                     // from 1
    std::function<void(demo::DemoSite&)> change;  // what the site does once the page was read
    int old_address_asked;                        // requests of the kept address
    int page_read;                                // readings of the page
    bool moved;                                   // the page names a new address
    bool kept;                                    // what came is kept
  } cases[] = {
      {"still there: one request, no page", 1, [](demo::DemoSite&) {}, 1, 0, false, true},
      // Its first request was the first reading; the next three fail.
      {"busy three times, then read from the page", 2,
       [](demo::DemoSite& s) { s.AddFailRule({0, "/pic/6/1/2.jpg", 4}); }, 4, 1, false, true},
      {"moved, the old address gone (404)", 3, [](demo::DemoSite& s) { s.MovePictures(404); }, 1, 1, true, true},
      {"moved, the old address gone (410)", 4, [](demo::DemoSite& s) { s.MovePictures(410); }, 1, 1, true, true},
      // The page names the same address, which still answers no picture.
      {"the address answers no picture", 5,
       [](demo::DemoSite& s) { s.SetPictureAnswer(demo::PictureAnswer::Garbage); }, 2, 1, false, false},
  };
  auto path = [&](const std::string& url) { return url.substr(site_->Root().size()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site_->SetPictureAnswer(demo::PictureAnswer::Picture);
    const std::string page_url = images->Items(c.page - 1)->ImageUrl();
    TSourcedPicture first = source.Fetch(page_url);
    ASSERT_TRUE(first.Keep);
    first.Keep(first.Bytes);
    const std::string old_url = cache->FindPictureUrl(page_url).value();
    cache->ForgetPicture(old_url);  // evicted
    c.change(*site_);
    const int page_reads = site_->Attempts(path(page_url)), old_asked = site_->Attempts(path(old_url));

    TSourcedPicture again = source.Fetch(page_url);
    EXPECT_EQ(site_->Attempts(path(old_url)) - old_asked, c.old_address_asked);
    EXPECT_EQ(site_->Attempts(path(page_url)) - page_reads, c.page_read);
    ASSERT_EQ(static_cast<bool>(again.Keep), c.kept);
    if (!c.kept) continue;
    EXPECT_TRUE(Decode(again.Bytes));
    again.Keep(again.Bytes);
    const std::string now = cache->FindPictureUrl(page_url).value();
    EXPECT_EQ(now != old_url, c.moved);
    EXPECT_EQ(cache->FindPicture(now), again.Bytes);
    EXPECT_EQ(again.Bytes != first.Bytes, c.moved);  // the new picture
  }
}
