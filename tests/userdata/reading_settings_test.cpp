// The reading settings: prefetching and the picture cache, in "Config.ini" and on
// the settings dialog's page "阅读".
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

#include "folderwrites.h"
#include "platform/folders.h"
#include "reading/picturecache.h"
#include "tempdir.h"
#include "userdata/configfile.h"
#include "userdata/setform.h"

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Fixture that points the program folder at one temporary directory and XDG_CONFIG_HOME at
// another, so Config.ini and any autostart entry land in throwaway folders. TearDown undoes both,
// so later tests start from the process defaults.
class ReadingSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(app_.path());
    // The final argument 1 overwrites any value the environment already holds.
    setenv("XDG_CONFIG_HOME", xdg_.path().c_str(), 1);
  }
  void TearDown() override {
    platform::SetProgramFolder("");
    unsetenv("XDG_CONFIG_HOME");
  }
  // Config.ini lives in the program folder, not under the XDG home.
  std::string Ini() { return app_ / "Config.ini"; }
  testsupport::TempDir app_, xdg_;
};

}  // namespace

// Each case writes a fresh file and loads a new TConfigFile. The expectations fix the ranges:
// pages 1..32, connections 1..8 and cache 0..100000 MB. Text that is not a number, or that
// overflows an int, gives the defaults 4, 3 and 500. For example, "-4" parses and is clamped up to
// 1, while "99999999999" does not fit and falls back to 4 instead of being clamped to 32.
TEST_F(ReadingSettingsTest, KeysReadWithDefaultsAndRanges) {
  struct Case {
    const char* file;  // the "set" section's lines
    int pages, connections, cache_mb;
  } cases[] = {
      {"", 4, 3, 500},  // defaults
      {"PrefetchPages=1\r\nPrefetchConnections=8\r\nPictureCacheMB=0\r\n", 1, 8, 0},
      {"PrefetchPages=abc\r\nPrefetchConnections=\r\nPictureCacheMB=x1\r\n", 4, 3, 500},  // not numbers
      {"PrefetchPages=0\r\nPrefetchConnections=-4\r\nPictureCacheMB=-1\r\n", 1, 1, 0},  // below the ranges
      {"PrefetchPages=33\r\nPrefetchConnections=9\r\nPictureCacheMB=100001\r\n", 32, 8, 100000},  // above
      {"PrefetchPages=99999999999\r\n", 4, 3, 500},  // past the integers: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Every file opens with AutoRun=0, so only the tail of the section varies between cases.
    WriteFile(Ini(), std::string("[set]\r\nAutoRun=0\r\n") + c.file);
    TConfigFile config;
    config.LoadConfig();
    EXPECT_EQ(config.FPrefetchPages, c.pages);
    EXPECT_EQ(config.FPrefetchConnections, c.connections);
    EXPECT_EQ(config.FPictureCacheMB, c.cache_mb);
  }
}

// Setters clamp first and then compare with the value held, writing only when it differs.
TEST_F(ReadingSettingsTest, SettersWriteOnlyChangesClamped) {
  TConfigFile config;
  config.LoadConfig();  // no file: defaults, nothing written
  config.SetPrefetchPages(4);
  config.SetPrefetchConnections(3);
  config.SetPictureCacheMB(500);
  // Setting each key to the default it already holds writes nothing, so the file is never created.
  EXPECT_FALSE(Exists(Ini()));

  config.SetPrefetchPages(40);
  config.SetPrefetchConnections(0);
  config.SetPictureCacheMB(250);
  // 40 clamps to 32 and 0 to 1. Each changed key is appended under [set] in the order it was set,
  // with CRLF line ends.
  EXPECT_EQ(ReadFile(Ini()), "[set]\r\nPrefetchPages=32\r\nPrefetchConnections=1\r\nPictureCacheMB=250\r\n");
  EXPECT_EQ(config.FPrefetchPages, 32);
  EXPECT_EQ(config.FPrefetchConnections, 1);
  const std::string bytes = ReadFile(Ini());
  // FolderWrites counts the writes into the program folder from here on, and Take returns that
  // count.
  testsupport::FolderWrites writes(app_.path());
  config.SetPrefetchPages(33);  // clamps to the value it has: nothing written
  EXPECT_EQ(ReadFile(Ini()), bytes);
  EXPECT_EQ(writes.Take(), 0);
}

// Drives the real modal dialog. A zero-delay timer queues the checks, they run once ShowSetForm's
// modal loop starts, and the queued code closes the dialog by clicking a button.
TEST_F(ReadingSettingsTest, DialogPageThroughTheModalLoop) {
  WriteFile(Ini(), "[set]\r\nAutoRun=0\r\nAutoPlayInterval=5\r\nPrefetchPages=6\r\n");
  TConfigFile config;
  config.LoadConfig();
  {
    // Cached pictures in the program folder, which "清除缓存" empties.
    TPictureCache cache(TPictureCache::DefaultFolder(), TPictureCache::MegaBytes(500));
    // One picture and one page list fill the default cache folder, so clearing shows up as that
    // folder going empty.
    ASSERT_TRUE(cache.StorePicture("http://127.0.0.1/pic/1/1/1.jpg", std::string(5000, 'j')));
    ASSERT_TRUE(cache.StorePageList("http://127.0.0.1/comic/1/1.html", {{"第1页", "p"}}));
  }
  // Snapshot used to prove that the clear-cache button leaves Config.ini alone.
  const std::string before = ReadFile(Ini());
  // Set only at the end of the queued code; a failed ASSERT returns from the lambda early and
  // leaves it false.
  bool checked = false;
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TSetForm*>(QApplication::activeModalWidget());
    ASSERT_TRUE(form);
    // The reading page hangs as the third child of the single root node.
    QTreeWidgetItem* reading = form->tv_Type->topLevelItem(0)->child(2);
    ASSERT_EQ(reading->text(0), QString::fromUtf16(u"阅读"));
    form->tv_Type->setCurrentItem(reading);
    EXPECT_EQ(form->pgc_Main->currentWidget(), form->TabSheet4);
    form->tv_Type->setCurrentItem(form->tv_Type->topLevelItem(0)->child(1));
    EXPECT_EQ(form->pgc_Main->currentWidget(), form->TabSheet2);  // the other pages keep their nodes
    form->tv_Type->setCurrentItem(reading);
    // 6 comes from the file; 3 and 500 are the defaults.
    EXPECT_EQ(form->spedt_PrefetchPages->value(), 6);
    EXPECT_EQ(form->spedt_PrefetchConnections->value(), 3);
    EXPECT_EQ(form->spedt_PictureCacheMB->value(), 500);
    EXPECT_EQ(form->btn_ClearCache->text(), QString::fromUtf16(u"清除缓存"));

    // "清除缓存" asks first: "否" keeps the pictures, "是" clears them at once,
    // before any confirmation of the dialog.
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      // Filled by the nested timer, which fires inside the message box's own modal loop once the
      // click opens it.
      QString question;
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        question = box->text();
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QString::fromUtf16(u"是"));
        EXPECT_EQ(box->button(QMessageBox::No)->text(), QString::fromUtf16(u"否"));
        box->button(answer)->click();
      });
      // The click does not return until the queued code has answered the box.
      form->btn_ClearCache->click();
      EXPECT_TRUE(question.contains(QString::fromUtf16(u"确定要清除吗")));
      EXPECT_EQ(std::filesystem::is_empty(TPictureCache::DefaultFolder()), answer == QMessageBox::Yes);
      EXPECT_EQ(form->lbl_ClearCache->text(),
                answer == QMessageBox::Yes ? QString::fromUtf16(u"缓存已清除") : QString());
    }
    EXPECT_EQ(ReadFile(Ini()), before);

    form->spedt_PrefetchConnections->setValue(5);
    form->spedt_PictureCacheMB->setValue(0);
    checked = true;
    form->btn_Enter->click();
  });
  EXPECT_TRUE(ShowSetForm(config));
  EXPECT_TRUE(checked);
  // Only the two changed keys are appended; PrefetchPages=6 is unchanged and stays where it was.
  EXPECT_EQ(
      ReadFile(Ini()),
      "[set]\r\nAutoRun=0\r\nAutoPlayInterval=5\r\nPrefetchPages=6\r\nPrefetchConnections=5\r\nPictureCacheMB=0\r\n");
  EXPECT_EQ(config.FPrefetchConnections, 5);
  EXPECT_EQ(config.FPictureCacheMB, 0);

  // Cancelling stores nothing.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TSetForm*>(QApplication::activeModalWidget());
    ASSERT_TRUE(form);
    form->spedt_PrefetchPages->setValue(2);
    form->btn_Cancel->click();
  });
  // ShowSetForm returns false on cancel, and both the object and the file keep 6.
  EXPECT_FALSE(ShowSetForm(config));
  EXPECT_EQ(config.FPrefetchPages, 6);
  EXPECT_NE(ReadFile(Ini()).find("PrefetchPages=6"), std::string::npos);
}
