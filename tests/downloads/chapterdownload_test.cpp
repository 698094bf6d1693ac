// One chapter downloaded from the sample site: the CBZ it makes, a run killed
// part-way and started again, failed pictures, a full disk.
#include "downloads/chapterdownload.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "catalogue/records.h"
#include "catalogue/siteclient.h"
#include "demosite.h"
#include "downloads/downloadedchapter.h"
#include "downloads/downloadplaces.h"
#include "downloads/partarchive.h"
#include "forked.h"
#include "tempdir.h"
#include "wait.h"

using namespace downloads;
using testsupport::Exists;

namespace {

struct Entry {
  std::string name, bytes;
};

// Every entry of a zip, in the order the archive holds them, read by libarchive.
std::vector<Entry> ZipEntries(const std::string& path) {
  std::vector<Entry> entries;
  archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 65536), ARCHIVE_OK) << path;
  archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    Entry entry{archive_entry_pathname(e), ""};
    char buf[65536];
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;) entry.bytes.append(buf, n);
    entries.push_back(std::move(entry));
  }
  archive_read_free(a);
  return entries;
}

class ChapterDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.SiteRoot = site_.Root();
    settings_.FirstWait = std::chrono::milliseconds(1);
    settings_.ReserveBytes = 0;  // the test machine's disk is not what is tested here
  }
  TChapterTask Task(int book, int chapter, TDownloadFormat format = TDownloadFormat::Cbz) {
    const std::string name = "第" + std::to_string(chapter) + "话";
    return {"测试书", site_.Root() + "/comic/" + std::to_string(book) + "/index.html", name,
            site_.Root() + "/comic/" + std::to_string(book) + "/" + std::to_string(chapter) + ".html",
            dir_.path() + "测试书/" + std::to_string(book) + "-" + std::to_string(chapter) +
                (format == TDownloadFormat::Cbz ? ".cbz" : ""),
            format};
  }
  // The site's own bytes of each page of a chapter (asked after what a test counts).
  std::vector<std::string> SitePictures(const TChapterTask& task) {
    TSiteClient site(site_.Root());
    std::vector<std::string> pictures;
    TCTImagesList pages;
    site.GetPages(task.ChapterUrl, {[&](const std::string& n, const std::string& u) { pages.Add(n, u); },
                                    [](const std::string&, const std::string&) {}});
    for (int i = 0; i < pages.Count(); ++i) pictures.push_back(site.FetchPicture(pages.Items(i)->ImageUrl()).Bytes);
    return pictures;
  }
  // The CBZ holds the site's pictures in page order, stored, then its description.
  void ExpectWholeCbz(const TChapterTask& task) {
    const std::vector<std::string> pictures = SitePictures(task);
    const std::vector<Entry> entries = ZipEntries(task.Target);
    ASSERT_EQ(entries.size(), pictures.size() + 1);
    const std::string file = testsupport::ReadFile(task.Target);
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(entries[i].name, PageEntryName(static_cast<int>(i), static_cast<int>(pictures.size()), "jpg"));
      EXPECT_EQ(entries[i].bytes, pictures[i]) << "page " << i + 1 << " is the site's";
      EXPECT_NE(file.find(pictures[i]), std::string::npos) << "page " << i + 1 << " is stored as it came";
    }
    EXPECT_EQ(entries.back().name, "ComicInfo.xml");
    EXPECT_FALSE(Exists(task.Target + ".part"));
  }

  demo::DemoSite site_{demo::SiteOptions{}};
  testsupport::TempDir dir_;
  TDownloadSettings settings_;
};

}  // namespace

TEST_F(ChapterDownloadTest, AChapterAsCbzOpensEverywhere) {
  const TChapterTask task = Task(7, 3);  // 37 pages
  int reports = 0;
  TDownloadProgress last;
  const TDownloadResult r = DownloadChapter(task, settings_, {}, [&](const TDownloadProgress& p) {
    ++reports;
    last = p;
  });
  ASSERT_EQ(r.Outcome, TDownloadOutcome::Done) << r.Message;
  EXPECT_EQ(last.Done, 37);
  EXPECT_EQ(last.Total, 37);
  EXPECT_EQ(reports, 38);
  ExpectWholeCbz(task);

  if (Exists("/usr/bin/unzip")) {
    EXPECT_EQ(std::system(("unzip -tqq '" + task.Target + "' >/dev/null").c_str()), 0) << "unzip -t";
  }

  // What the viewer reads: its pages in order and its description.
  TDownloadedChapter chapter(task.Target);
  ASSERT_EQ(chapter.PageCount(), 37);
  EXPECT_EQ(chapter.PageName(36), "0037.jpg");
  EXPECT_EQ(chapter.Picture(36), SitePictures(task)[36]);
  EXPECT_EQ(chapter.Info().Series, "测试书");
  EXPECT_EQ(chapter.Info().Title, "第3话");
  EXPECT_EQ(chapter.Info().PageCount, 37);
  EXPECT_EQ(chapter.Info().Web, task.ChapterUrl);
  EXPECT_NE(testsupport::ReadFile(task.Target).find("<Number>3</Number>"), std::string::npos);

  // Found again by its address, and once there it is not fetched again.
  TDownloadIndex index(dir_.path());
  EXPECT_EQ(index.Find(task.ChapterUrl), task.Target);
  EXPECT_EQ(index.Find(site_.Root() + "/comic/7/2.html"), "");
  const long before = site_.Requests();
  EXPECT_EQ(DownloadChapter(task, settings_, {}).Outcome, TDownloadOutcome::Done);
  EXPECT_EQ(site_.Requests(), before);
}

TEST_F(ChapterDownloadTest, AFolderOfPicturesAppearsWhole) {
  const TChapterTask task = Task(1, 1, TDownloadFormat::Folder);  // 5 pages
  ASSERT_EQ(DownloadChapter(task, settings_, {}).Outcome, TDownloadOutcome::Done);
  const std::vector<std::string> pictures = SitePictures(task);
  ASSERT_EQ(pictures.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(testsupport::ReadFile(task.Target + "/" + PageEntryName(i, 5, "jpg")), pictures[i]);
  EXPECT_TRUE(Exists(task.Target + "/ComicInfo.xml"));
  EXPECT_FALSE(Exists(task.Target + ".part"));
  EXPECT_EQ(TDownloadIndex(dir_.path()).Find(task.ChapterUrl), task.Target);
}

// A download killed part-way leaves nothing under the final name; started again
// it asks the site only for the pages its part lacks (the page list comes from
// the part), and an entry the kill cut short is fetched again.
TEST_F(ChapterDownloadTest, KilledPartWayResumesWithTheMissingPages) {
  const TChapterTask task = Task(7, 3);
  site_.SetLatency(10);
  const std::string part = task.Target + ".part";
  // The download runs in the built qvx: a forked copy of this process could
  // inherit the allocator locked by one of the sample site's threads and hang.
  std::filesystem::create_directories(std::filesystem::path(task.Target).parent_path());
  // Its progress lines are not the test's.
  const pid_t child = testsupport::SpawnQuiet({QVX_BINARY, "--folder", dir_.path(), "--site", site_.Root(), "download",
                                               "--cbz", task.ChapterUrl, task.Target});
  ASSERT_GT(child, 0);
  // A few pages in: the site holds every answer, so nothing more comes while
  // the child is killed.
  ASSERT_TRUE(testsupport::WaitFor([&] { return Exists(part) && std::filesystem::file_size(part) > 60000; }));
  site_.HoldRequests(true);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  site_.HoldRequests(false);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(Exists(task.Target));
  int kept = 0;
  {
    TPartArchive archive(task.Target);
    kept = archive.Count();
  }
  ASSERT_GT(kept, 0);
  ASSERT_LT(kept, 37);
  // The last page written is cut in half, as a kill during its write leaves it.
  std::filesystem::resize_file(part, std::filesystem::file_size(part) - 100);
  --kept;

  site_.SetLatency(0);
  const long pictures = site_.Requests("/pic/"), chapters = site_.Requests("/comic/");
  const TDownloadResult r = DownloadChapter(task, settings_, {});
  ASSERT_EQ(r.Outcome, TDownloadOutcome::Done) << r.Message;
  EXPECT_EQ(site_.Requests("/pic/") - pictures, 37 - kept) << "only the missing pages";
  EXPECT_EQ(site_.Requests("/comic/") - chapters, 0) << "the page list kept in the part";
  ExpectWholeCbz(task);
}

TEST_F(ChapterDownloadTest, FailedPicturesAreTriedAgainAndThePartStays) {
  // The first two answers of every fifth picture fail: tried again, finished.
  site_.AddFailRule({5, "", 2});
  const TChapterTask task = Task(7, 3);
  TDownloadResult r = DownloadChapter(task, settings_, {});
  ASSERT_EQ(r.Outcome, TDownloadOutcome::Done) << r.Message;
  EXPECT_EQ(site_.Attempts("/pic/7/3/5.jpg"), 3);
  ExpectWholeCbz(task);

  // A picture that fails every time fails the chapter after three retries; the
  // other pages stay in the part, and the next run fetches that one page.
  site_.ClearFailRules();
  site_.AddFailRule({0, "/pic/7/1/4.jpg", -1});
  const TChapterTask other = Task(7, 1);  // 11 pages
  r = DownloadChapter(other, settings_, {});
  EXPECT_EQ(r.Outcome, TDownloadOutcome::Failed);
  EXPECT_NE(r.Message.find("第4页"), std::string::npos) << r.Message;
  EXPECT_EQ(site_.Attempts("/pic/7/1/4.jpg"), 4);
  EXPECT_FALSE(Exists(other.Target));
  EXPECT_EQ(TPartArchive(other.Target).Count(), 10);
  site_.ClearFailRules();
  const long pictures = site_.Requests("/pic/");
  ASSERT_EQ(DownloadChapter(other, settings_, {}).Outcome, TDownloadOutcome::Done);
  EXPECT_EQ(site_.Requests("/pic/") - pictures, 1);
}

TEST_F(ChapterDownloadTest, AStopEndsTheRunAndKeepsThePart) {
  const TChapterTask task = Task(7, 3);
  site_.SetLatency(10);
  std::stop_source stop;
  const TDownloadResult r = DownloadChapter(task, settings_, stop.get_token(), [&](const TDownloadProgress& p) {
    if (p.Done >= 3) stop.request_stop();
  });
  EXPECT_EQ(r.Outcome, TDownloadOutcome::Stopped);
  EXPECT_FALSE(Exists(task.Target));
  EXPECT_GE(TPartArchive(task.Target).Count(), 3);
}

namespace {

// A tmpfs of `kib` KiB over `folder`, seen by this process alone (a forked child).
bool SmallDisk(const std::string& folder, int kib) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(kib) + "k").c_str()) == 0;
}

std::string Outcome(const TDownloadResult& r, const TChapterTask& task) {
  return std::to_string(static_cast<int>(r.Outcome)) + "|" + r.Message + "|" +
         (Exists(task.Target) ? "final" : "") + "|" + (Exists(task.Target + ".part") ? "part" : "");
}

}  // namespace

TEST_F(ChapterDownloadTest, AFullDiskLeavesThePartAndSaysSo) {
  std::filesystem::create_directories(dir_ / "测试书");
  const TChapterTask task = Task(7, 3);
  const std::string no_space = std::to_string(static_cast<int>(TDownloadOutcome::NoSpace)) + "|磁盘空间不足|";

  // Less than the reserve: the chapter waits before anything is asked or written.
  const long before = site_.Requests();
  testsupport::ForkedResult child = testsupport::RunForked([&] {
    if (!SmallDisk(dir_ / "测试书", 256)) _exit(77);
    TDownloadSettings settings = settings_;
    settings.ReserveBytes = kReserveBytes;
    return Outcome(DownloadChapter(task, settings, {}), task);
  });
  if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 77) GTEST_SKIP() << "no mount namespaces here";
  EXPECT_EQ(child.report, no_space + "|");
  EXPECT_EQ(site_.Requests(), before);

  // The disk fills during the run: the pages that fitted stay in the part.
  child = testsupport::RunForked([&] {
    if (!SmallDisk(dir_ / "测试书", 256)) _exit(77);
    TDownloadSettings settings = settings_;
    settings.PageGuessBytes = 1;
    const std::string outcome = Outcome(DownloadChapter(task, settings, {}), task);
    return outcome + "|" + std::to_string(TPartArchive(task.Target).Count());
  });
  EXPECT_EQ(child.report.substr(0, no_space.size() + 5), no_space + "|part") << child.report;
  EXPECT_GT(std::stoi(child.report.substr(child.report.rfind('|') + 1)), 0) << child.report;
}
