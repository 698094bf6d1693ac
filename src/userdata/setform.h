#pragma once
// The settings dialog "系统设置": a page tree, three pages and confirm/cancel; it
// stores the user's changes through the settings store.
#include <QDialog>

class QCheckBox;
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
  QCheckBox *ck_CloseMinTask, *ck_AutoRun, *ck_CloseInfo, *ck_AutoLogin;
  QSpinBox* spedt_AutoPlayInterval;
  THotKeyEdit *hkedt_PiorPage, *hkedt_NextPage, *hkedt_Large, *hkedt_Small;
  QPushButton *btn_Enter, *btn_Cancel;

  void FormCreate();
  void tv_TypeGetSelectedIndex();
  void btn_EnterClick();
  void btn_CancelClick();

 private:
  TConfigFile& config_;
};

// Shows the dialog modally; answers whether it was confirmed.
bool ShowSetForm(TConfigFile& config, QWidget* parent = nullptr);
