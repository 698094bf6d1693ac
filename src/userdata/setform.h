#pragma once
// The settings dialog "系统设置": a page tree, three pages and confirm/cancel; it
// stores the user's changes through the settings store.
#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class TConfigFile;
class THotKeyEdit;

class TSetForm : public QDialog {
  Q_OBJECT
 public:
  TSetForm(TConfigFile& config, QWidget* parent = nullptr);

  QTreeWidget* tv_Type;
  QStackedWidget* pgc_Main;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3;
  QWidget* TabSheet4;  // "阅读": prefetching and the picture cache
  QCheckBox *ck_CloseMinTask, *ck_AutoRun, *ck_CloseInfo, *ck_AutoLogin;
  QSpinBox* spedt_AutoPlayInterval;
  THotKeyEdit *hkedt_PiorPage, *hkedt_NextPage, *hkedt_Large, *hkedt_Small;
  QSpinBox *spedt_PrefetchPages, *spedt_PrefetchConnections, *spedt_PictureCacheMB;
  QPushButton* btn_ClearCache;
  QLabel* lbl_ClearCache;
  // Empties the picture cache when the user confirms the question (at once, not
  // on the dialog's confirmation). By default the cache of the program folder;
  // the main window may put its own open cache here.
  std::function<bool()> ClearPictureCache;
  QPushButton *btn_Enter, *btn_Cancel;

  void FormCreate();
  void tv_TypeGetSelectedIndex();
  void btn_EnterClick();
  void btn_CancelClick();
  void btn_ClearCacheClick();

 private:
  TConfigFile& config_;
};

// Shows the dialog modally; answers whether it was confirmed. `clear_cache`, when
// given, replaces what "清除缓存" does (the program's open cache).
bool ShowSetForm(TConfigFile& config, QWidget* parent = nullptr, std::function<bool()> clear_cache = {});
