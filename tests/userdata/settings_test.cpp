#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QKeyEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/autostart.h"
#include "folderwrites.h"
#include "platform/folders.h"
#include "tempdir.h"
#include "userdata/aboutform.h"
#include "userdata/configfile.h"
#include "userdata/hotkeyedit.h"
#include "userdata/setform.h"
#include "userdata/shortcut.h"

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(app_.path());
    setenv("XDG_CONFIG_HOME", xdg_.path().c_str(), 1);
  }
  void TearDown() override {
    platform::SetProgramFolder("");
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string Entry() { return xdg_ / "autostart/Quillvex.desktop"; }
  std::string Ini() { return app_ / "Config.ini"; }
  std::string Log() {
    std::string all;
    if (Exists(app_ / "log"))
      for (auto& f : std::filesystem::directory_iterator(app_ / "log")) all += ReadFile(f.path());
    return all;
  }
  testsupport::TempDir app_, xdg_;
};

}  // namespace

TEST_F(SettingsTest, FirstStartWritesTheAutostartEntryAndNoFile) {
  TConfigFile config;
  bool tray = false;
  int cleared = 0;
  config.SetTrayIconVisible = [&](bool v) { tray = v; };
  config.ClearHotKeys = [&] { ++cleared; };
  config.LoadConfig("config.ini");
  EXPECT_TRUE(tray);
  EXPECT_EQ(cleared, 1);
  EXPECT_TRUE(config.FAutoRun);
  EXPECT_FALSE(config.FCloseMinTask);
  EXPECT_FALSE(config.FCloseInfo);
  EXPECT_TRUE(Exists(Entry()));
  EXPECT_NE(ReadFile(Entry()).find("Exec=\"" + testsupport::BinaryFolder()), std::string::npos);
  EXPECT_FALSE(Exists(app_ / "Config.ini"));
}

TEST_F(SettingsTest, FileValuesSettersAndAutoRunOff) {
  WriteFile(app_ / "Config.ini",
            "[set]\r\nAutoRun=0\r\nTaskShowIcon=0\r\nAutoPlayInterval=abc\r\nCloseInfo=1\r\n"
            "NextPageHotKey=16423\r\nlargehotkey=8257\r\nSmallHotKey=65601\r\n");
  TConfigFile config;
  bool tray = true;
  config.SetTrayIconVisible = [&](bool v) { tray = v; };
  config.LoadConfig();
  EXPECT_FALSE(tray);
  EXPECT_FALSE(Exists(Entry()));
  EXPECT_EQ(Log().find("设置自动运行注册表失败"), std::string::npos);  // a missing entry is no failure
  EXPECT_EQ(config.FAutoPlayInterval, 0);
  EXPECT_EQ(AutoPlaySeconds(config.FAutoPlayInterval), 2);
  EXPECT_TRUE(config.FCloseInfo);
  // Every hot key is read back (a key name in any case); a flag above the 16
  // bits of a shortcut is dropped.
  EXPECT_EQ(config.FPiorPageHotKey, 0);
  EXPECT_EQ(config.FNextPageHotKey, 16423);
  EXPECT_EQ(config.FLargeHotKey, 8257);
  EXPECT_EQ(config.FSmallHotKey, 65);

  const std::string before = ReadFile(Ini());
  testsupport::FolderWrites writes(app_.path());
  config.SetAutoRun(false);  // unchanged: nothing written, nothing touched
  config.SetCloseInfo(true);
  config.SetNextPageHotKey(16423);
  EXPECT_EQ(ReadFile(Ini()), before);
  EXPECT_EQ(writes.Take(), 0);
  config.SetPiorPageHotKey(kShift + kAlt + 116);  // Shift+Alt+F5
  EXPECT_NE(ReadFile(Ini()).find("PiorPageHotKey=41076"), std::string::npos);
  for (auto set : {&TConfigFile::SetNextPageHotKey, &TConfigFile::SetLargeHotKey, &TConfigFile::SetSmallHotKey})
    (config.*set)(kCtrl + 'K');
  EXPECT_EQ(writes.Take("Config.ini"), 4);  // one write for each change
  TConfigFile again;
  again.LoadConfig();
  EXPECT_EQ(again.FPiorPageHotKey, 41076);
  EXPECT_EQ(again.FNextPageHotKey, kCtrl + 'K');
  EXPECT_EQ(again.FLargeHotKey, kCtrl + 'K');
  EXPECT_EQ(again.FSmallHotKey, kCtrl + 'K');
  config.SetAutoRun(true);
  EXPECT_TRUE(Exists(Entry()));
}

namespace {

// A key pressed in a box, as the keyboard delivers it.
void Press(QWidget* box, Qt::Key key, Qt::KeyboardModifiers m = {}) {
  QKeyEvent press(QEvent::KeyPress, key, m);
  QApplication::sendEvent(box, &press);
}

}  // namespace

TEST(HotKeys, KeysToStoredValuesAndBack) {
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, pad = Qt::KeypadModifier;
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int value;
  } cases[] = {
      {Qt::Key_Left, ctrl, 16421},                           // Ctrl + VK_LEFT 37
      {Qt::Key_F5, shift | Qt::AltModifier, 41076},          // Shift+Alt+F5
      {Qt::Key_A, {}, 65},
      {Qt::Key_Backtab, shift, 8192 + 0x09},                 // Shift+Tab
      {Qt::Key_Tab, {}, 0x09},                               // taken, not a focus move
      {Qt::Key_Enter, pad, 0x0D},                            // keypad Enter
      {Qt::Key_5, pad, 0x65},                                // keypad 5
      {Qt::Key_Minus, pad, 0x6D},
      {Qt::Key_Slash, pad | ctrl, 16384 + 0x6F},
      {Qt::Key_Home, pad, 0x24},                             // keypad 7, Num Lock off
      {Qt::Key_Exclam, shift, 8192 + '1'},                   // Shift+1
      {Qt::Key_ParenRight, shift | ctrl, 8192 + 16384 + '0'},
      {Qt::Key_Underscore, shift, 8192 + 0xBD},
      {Qt::Key_Question, shift, 8192 + 0xBF},
      {Qt::Key_Minus, {}, 0xBD},                             // main keyboard, not the keypad's
      {Qt::Key_Slash, {}, 0xBF},
      {Qt::Key_Equal, ctrl, 16384 + 0xBB},
      {Qt::Key_BracketRight, {}, 0xDD},
      {Qt::Key_F13, {}, 0x7C},
      {Qt::Key_F24, {}, 0x87},
      {Qt::Key_Pause, {}, 0x13},
      {Qt::Key_Print, {}, 0x2C},
      {Qt::Key_Escape, {}, 0x1B},
      {Qt::Key_Space, ctrl, 16384 + 0x20},
      {Qt::Key_VolumeUp, {}, 0xAF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(QKeyCombination(c.mods, c.key)).toString().toStdString());
    THotKeyEdit box;
    Press(&box, c.key, c.mods);
    EXPECT_EQ(box.ShortCut(), c.value);
    EXPECT_FALSE(box.text().isEmpty());
    // The stored value shows the same way and gives itself back.
    THotKeyEdit shown;
    shown.SetShortCut(static_cast<TShortCut>(c.value));
    EXPECT_EQ(shown.text(), box.text());
    EXPECT_EQ(ShortCutFromKey(KeyFromShortCut(static_cast<TShortCut>(c.value))), c.value);
  }

  // A modifier alone or a key of another layout leaves the box as it was;
  // Backspace alone empties it.
  THotKeyEdit box;
  Press(&box, Qt::Key_F2);
  Press(&box, Qt::Key_Shift, shift);
  Press(&box, Qt::Key_Adiaeresis);
  EXPECT_EQ(box.ShortCut(), 0x71);
  Press(&box, Qt::Key_Backspace);
  EXPECT_EQ(box.ShortCut(), 0);
  EXPECT_EQ(box.text(), "");
  // A code that no key gives is kept and shown as its number.
  box.SetShortCut(16391);  // Ctrl + 0x07
  EXPECT_EQ(box.ShortCut(), 16391);
  EXPECT_EQ(box.text(), "16391");
}

namespace {

// A click on a node of the tree, as the mouse gives it.
void Click(QTreeWidget* tree, QTreeWidgetItem* item) {
  const QPoint at = tree->visualItemRect(item).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &e);
  }
}

}  // namespace

TEST_F(SettingsTest, EveryPageIsReachedEveryTime) {
  TConfigFile config;
  config.LoadConfig();
  TSetForm form(config);
  form.show();
  EXPECT_EQ(form.pgc_Main->currentWidget(), form.TabSheet3);  // the hot-key page first
  EXPECT_EQ(form.size(), QSize(516, 342));
  EXPECT_EQ(form.windowTitle(), QString::fromUtf16(u"系统设置"));
  QTreeWidgetItem* root = form.tv_Type->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 4);
  const std::pair<QTreeWidgetItem*, QWidget*> nodes[] = {
      {root->child(0), form.TabSheet1}, {root->child(1), form.TabSheet2}, {root->child(2), form.TabSheet4},
      {root->child(3), form.TabSheet3}, {root, form.TabSheet1},
  };
  EXPECT_EQ(root->child(3)->text(0), QString::fromUtf16(u"快捷键设置"));
  // Twice round, in both directions: each node shows its page whatever came before.
  for (int round = 0; round < 2; ++round)
    for (int k = 0; k < 5; ++k) {
      const auto& [node, page] = nodes[round == 0 ? k : 4 - k];
      SCOPED_TRACE(node->text(0).toStdString());
      Click(form.tv_Type, node);
      EXPECT_EQ(form.pgc_Main->currentWidget(), page);
    }
}

// The interval the viewer turns pages at: 0 (never set) is 2 seconds, a stored
// 1..100 is kept, the rest is brought into that range.
TEST(AutoPlaySecondsTest, NeverSetIsTwoSecondsAndTheRestIsKeptInRange) {
  const std::pair<int, int> cases[] = {{0, 2}, {-5, 2}, {1, 1}, {2, 2}, {7, 7}, {100, 100}, {101, 100}, {250, 100}};
  for (auto [stored, seconds] : cases) EXPECT_EQ(AutoPlaySeconds(stored), seconds) << stored;
}

TEST_F(SettingsTest, DialogConfirmAndCancel) {
  WriteFile(Ini(), "[set]\r\nAutoLogin=1\r\n");
  TConfigFile config;
  config.LoadConfig();
  testsupport::FolderWrites writes(app_.path());
  {
    TSetForm form(config);
    // A never-set 0 shows as the 2 seconds the viewer turns pages at, and
    // confirming keeps them (it wrote 1 once, a page a second) without writing:
    // nothing was changed.
    EXPECT_EQ(form.spedt_AutoPlayInterval->value(), 2);
    // Hot keys never set: the boxes name the viewer's own keys, which work.
    EXPECT_EQ(form.hkedt_NextPage->text(), "");
    EXPECT_TRUE(form.hkedt_NextPage->placeholderText().contains(QString::fromUtf16(u"空格")));
    form.btn_EnterClick();
    EXPECT_EQ(ReadFile(Ini()), "[set]\r\nAutoLogin=1\r\n");
    EXPECT_EQ(writes.Take(), 0);
    EXPECT_TRUE(config.FAutoLogin);  // the hidden box kept it
    EXPECT_EQ(AutoPlaySeconds(config.FAutoPlayInterval), 2);
  }
  {
    // The interval changed: that key alone, once.
    TSetForm form(config);
    form.spedt_AutoPlayInterval->setValue(3);
    form.btn_EnterClick();
    EXPECT_EQ(ReadFile(Ini()), "[set]\r\nAutoLogin=1\r\nAutoPlayInterval=3\r\n");
    EXPECT_EQ(writes.Take("Config.ini"), 1);
  }
  {
    // Nothing changed at all: not a byte, not a write.
    TSetForm form(config);
    const std::string bytes = ReadFile(Ini());
    form.btn_EnterClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(ReadFile(Ini()), bytes);
    EXPECT_EQ(writes.Take(), 0);
  }
  {
    // Unticking autorun removes the entry at once.
    EXPECT_TRUE(Exists(Entry()));
    TSetForm form(config);
    form.ck_AutoRun->setChecked(false);
    form.btn_EnterClick();
    EXPECT_FALSE(Exists(Entry()));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    writes.Take();
  }
  {
    // Cancel changes nothing.
    TSetForm form(config);
    form.ck_CloseInfo->setChecked(true);
    Press(form.hkedt_Large, Qt::Key_Up, Qt::ControlModifier);
    const std::string bytes = ReadFile(Ini());
    form.btn_CancelClick();
    EXPECT_FALSE(config.FCloseInfo);
    EXPECT_EQ(config.FLargeHotKey, 0);
    EXPECT_EQ(ReadFile(Ini()), bytes);
    EXPECT_EQ(writes.Take(), 0);
  }
  {
    // The four hot keys, pressed in their boxes and confirmed, are kept in the file.
    TSetForm form(config);
    Press(form.hkedt_PiorPage, Qt::Key_Left, Qt::ControlModifier);
    Press(form.hkedt_NextPage, Qt::Key_Right, Qt::ControlModifier);
    Press(form.hkedt_Large, Qt::Key_Up, Qt::ControlModifier);
    Press(form.hkedt_Small, Qt::Key_Down, Qt::ControlModifier);
    form.btn_EnterClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(writes.Take("Config.ini"), 4);
    TConfigFile restarted;
    restarted.LoadConfig();
    EXPECT_EQ(restarted.FPiorPageHotKey, 16421);
    EXPECT_EQ(restarted.FNextPageHotKey, 16423);
    EXPECT_EQ(restarted.FLargeHotKey, 16422);
    EXPECT_EQ(restarted.FSmallHotKey, 16424);
  }
}

TEST_F(SettingsTest, HotKeysWithoutAKeyAreKeptThroughAConfirm) {
  WriteFile(Ini(), "[set]\r\nAutoRun=0\r\nAutoPlayInterval=5\r\nPiorPageHotKey=16391\r\nSmallHotKey=16391\r\n");
  TConfigFile config;
  config.LoadConfig();
  const std::string bytes = ReadFile(Ini());
  testsupport::FolderWrites writes(app_.path());
  TSetForm form(config);
  EXPECT_EQ(form.hkedt_PiorPage->text(), "16391");
  EXPECT_EQ(form.hkedt_Small->text(), "16391");
  form.btn_EnterClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(config.FPiorPageHotKey, 16391);
  EXPECT_EQ(config.FSmallHotKey, 16391);
  EXPECT_EQ(ReadFile(Ini()), bytes);
  EXPECT_EQ(writes.Take(), 0);
}

TEST_F(SettingsTest, AFailedWriteIsShownInChineseWithTheFolderAndKeepsTheDialogOpen) {
  // A program folder named in Chinese (UTF-8 on disk) with a folder where
  // "Config.ini" should be: the writer cannot replace it, root or not.
  const std::string folder = app_ / "\xE6\xBC\xAB\xE7\x94\xBB/";  // "漫画"
  std::filesystem::create_directories(folder + "Config.ini");
  platform::SetProgramFolder(folder);
  TConfigFile config;
  config.LoadConfig();
  TSetForm form(config);
  form.ck_CloseInfo->setChecked(true);
  QString shown;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        shown = box->text();
        box->accept();
      }
  });
  form.btn_EnterClick();
  EXPECT_EQ(shown, QString::fromUtf16(u"无法替换文件“") + QString::fromStdString(folder + "Config.ini") +
                       QString::fromUtf16(u"”：同名的文件夹已存在"));
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_FALSE(config.FCloseInfo);
}

TEST(AboutForm, VersionText) {
  TAboutForm about;
  EXPECT_EQ(about.size(), QSize(418, 249));
  EXPECT_EQ(about.windowTitle(), "Quillvex");
  EXPECT_EQ(about.lbl_Version->text(), QString::fromUtf16(u"Quillvex版本号：1.0.0.1"));
}
