/*
 * Builds the settings dialog in code: a page tree on the left, a stack of four pages on the right,
 * and a confirm/cancel bar. FormCreate copies the settings store's values into the widgets once,
 * during construction. btn_EnterClick writes them back through the store's setters and closes the
 * dialog only when every write succeeded. Selecting a node shows the page at the node's index
 * among its siblings, so the stack's order must follow the order of the tree's children. The cache
 * button acts at once through ClearPictureCache, which ShowSetForm may replace before running the
 * dialog modally.
 */
#include "userdata/setform.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "reading/picturecache.h"
#include "ui/gbktext.h"
#include "userdata/configfile.h"
#include "userdata/hotkeyedit.h"

namespace {

// Puts the label in column 0 and the box in column 1 of `row`, both owned by `page`. The box holds
// 0 until FormCreate sets it.
THotKeyEdit* HotKeyBox(QWidget* page, QGridLayout* grid, int row, const QString& label, const char* name) {
  auto* edit = new THotKeyEdit(page);
  edit->setObjectName(name);
  grid->addWidget(new QLabel(label, page), row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

}  // namespace

TSetForm::TSetForm(TConfigFile& config, QWidget* parent) : QDialog(parent), config_(config) {
  setObjectName("SetForm");
  setWindowTitle(QString::fromUtf16(u"系统设置"));
  setFixedSize(516, 342);

  tv_Type = new QTreeWidget(this);
  tv_Type->setObjectName("tv_Type");
  tv_Type->setHeaderHidden(true);
  tv_Type->setFixedWidth(169);
  // The root is the only top-level item. Selecting it gives index 0 from indexOfTopLevelItem,
  // which shows the general page.
  auto* root = new QTreeWidgetItem(tv_Type, {QString::fromUtf16(u"系统设置")});
  new QTreeWidgetItem(root, {QString::fromUtf16(u"常规设置")});
  new QTreeWidgetItem(root, {QString::fromUtf16(u"图片浏览设置")});
  new QTreeWidgetItem(root, {QString::fromUtf16(u"阅读")});
  new QTreeWidgetItem(root, {QString::fromUtf16(u"快捷键设置")});

  pgc_Main = new QStackedWidget(this);
  pgc_Main->setObjectName("pgc_Main");
  TabSheet1 = new QWidget;
  TabSheet2 = new QWidget;
  TabSheet3 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  TabSheet2->setObjectName("TabSheet2");
  TabSheet3->setObjectName("TabSheet3");
  pgc_Main->addWidget(TabSheet1);
  pgc_Main->addWidget(TabSheet2);
  pgc_Main->addWidget(TabSheet3);
  // Each page sits at the index of its node among its siblings: the reading page
  // third, the hot-key page fourth.
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName("TabSheet4");
  // After the three addWidget calls the stack is 1, 2, 3. Inserting at 2 pushes TabSheet3 to index
  // 3, which gives general 0, viewing 1, reading 2 and hot keys 3.
  pgc_Main->insertWidget(2, TabSheet4);

  auto* general = new QVBoxLayout(TabSheet1);
  ck_CloseMinTask = new QCheckBox(QString::fromUtf16(u"关闭时最小化到托盘"), TabSheet1);
  ck_AutoRun = new QCheckBox(QString::fromUtf16(u"开机自动启动"), TabSheet1);
  ck_CloseInfo = new QCheckBox(QString::fromUtf16(u"关闭主窗口出现提示框"), TabSheet1);
  ck_AutoLogin = new QCheckBox(QString::fromUtf16(u"自动登录"), TabSheet1);
  ck_CloseMinTask->setObjectName("ck_CloseMinTask");
  ck_AutoRun->setObjectName("ck_AutoRun");
  ck_CloseInfo->setObjectName("ck_CloseInfo");
  ck_AutoLogin->setObjectName("ck_AutoLogin");
  // Though hidden, the box is still loaded and saved, so confirming writes back the stored value
  // unchanged.
  ck_AutoLogin->hide();
  for (QCheckBox* c : {ck_CloseMinTask, ck_AutoRun, ck_CloseInfo, ck_AutoLogin}) general->addWidget(c);
  general->addStretch();

  auto* viewing = new QHBoxLayout(TabSheet2);
  spedt_AutoPlayInterval = new QSpinBox(TabSheet2);
  spedt_AutoPlayInterval->setObjectName("spedt_AutoPlayInterval");
  // QSpinBox clamps setValue to its range, so a stored value beyond the bounds is shown at the
  // nearer bound. Confirming then writes that bound.
  spedt_AutoPlayInterval->setRange(kMinAutoPlayInterval, kMaxAutoPlayInterval);
  viewing->addWidget(new QLabel(QString::fromUtf16(u"自动播放间隔时间"), TabSheet2));
  viewing->addWidget(spedt_AutoPlayInterval);
  viewing->addWidget(new QLabel(QString::fromUtf16(u"秒"), TabSheet2));
  viewing->addStretch();

  auto* reading = new QGridLayout(TabSheet4);
  // Each row holds a label in column 0, the spin box in column 1 and the unit in column 2, all on
  // TabSheet4.
  auto number_box = [&](int row, const char16_t* label, const char16_t* unit, const char* name, int low, int high) {
    auto* box = new QSpinBox(TabSheet4);
    box->setObjectName(name);
    box->setRange(low, high);
    reading->addWidget(new QLabel(QString::fromUtf16(label), TabSheet4), row, 0);
    reading->addWidget(box, row, 1);
    reading->addWidget(new QLabel(QString::fromUtf16(unit), TabSheet4), row, 2);
    return box;
  };
  spedt_PrefetchPages = number_box(0, u"预读页数", u"页", "spedt_PrefetchPages", kMinPrefetchPages, kMaxPrefetchPages);
  spedt_PrefetchConnections = number_box(1, u"同时下载连接数", u"个", "spedt_PrefetchConnections",
                                         kMinPrefetchConnections, kMaxPrefetchConnections);
  spedt_PictureCacheMB =
      number_box(2, u"图片缓存上限", u"兆字节", "spedt_PictureCacheMB", kMinPictureCacheMB, kMaxPictureCacheMB);
  btn_ClearCache = new QPushButton(QString::fromUtf16(u"清除缓存"), TabSheet4);
  btn_ClearCache->setObjectName("btn_ClearCache");
  lbl_ClearCache = new QLabel(TabSheet4);
  lbl_ClearCache->setObjectName("lbl_ClearCache");
  reading->addWidget(btn_ClearCache, 3, 1);
  reading->addWidget(lbl_ClearCache, 3, 2);
  // Row 4 and column 3 take the spare room, which keeps rows 0-3 and columns 0-2 at the top left.
  reading->setRowStretch(4, 1);
  reading->setColumnStretch(3, 1);
  // Reads the store's FPictureCacheMB when clicked, not the spin box's unconfirmed value. Answers
  // what Clear answers.
  ClearPictureCache = [this] {
    return TPictureCache(TPictureCache::DefaultFolder(), TPictureCache::MegaBytes(config_.FPictureCacheMB)).Clear();
  };

  auto* keys = new QGridLayout(TabSheet3);
  hkedt_PiorPage = HotKeyBox(TabSheet3, keys, 0, QString::fromUtf16(u"上页"), "hkedt_PiorPage");
  hkedt_NextPage = HotKeyBox(TabSheet3, keys, 1, QString::fromUtf16(u"下页"), "hkedt_NextPage");
  hkedt_Large = HotKeyBox(TabSheet3, keys, 2, QString::fromUtf16(u"放大"), "hkedt_Large");
  hkedt_Small = HotKeyBox(TabSheet3, keys, 3, QString::fromUtf16(u"缩小"), "hkedt_Small");
  // An empty box leaves the viewer's own keys, which always work: it says which.
  hkedt_PiorPage->setPlaceholderText(QString::fromUtf16(u"默认：←、↑、向上翻页、退格"));
  hkedt_NextPage->setPlaceholderText(QString::fromUtf16(u"默认：→、↓、向下翻页、空格"));
  hkedt_Large->setPlaceholderText(QString::fromUtf16(u"默认：+"));
  hkedt_Small->setPlaceholderText(QString::fromUtf16(u"默认：-"));
  keys->setRowStretch(4, 1);

  auto* pnl_Enter = new QWidget(this);
  pnl_Enter->setObjectName("pnl_Enter");
  auto* bar = new QHBoxLayout(pnl_Enter);
  btn_Enter = new QPushButton(QString::fromUtf16(u"确定"), pnl_Enter);
  btn_Cancel = new QPushButton(QString::fromUtf16(u"取消"), pnl_Enter);
  btn_Enter->setObjectName("btn_Enter");
  btn_Cancel->setObjectName("btn_Cancel");
  bar->addStretch();
  bar->addWidget(btn_Enter);
  bar->addWidget(btn_Cancel);

  auto* top = new QHBoxLayout;
  top->addWidget(tv_Type);
  top->addWidget(pgc_Main, 1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(pnl_Enter);

  // FormCreate runs last, after every widget exists and every signal is connected.
  connect(tv_Type, &QTreeWidget::itemSelectionChanged, this, &TSetForm::tv_TypeGetSelectedIndex);
  connect(btn_Enter, &QPushButton::clicked, this, &TSetForm::btn_EnterClick);
  connect(btn_Cancel, &QPushButton::clicked, this, &TSetForm::btn_CancelClick);
  connect(btn_ClearCache, &QPushButton::clicked, this, &TSetForm::btn_ClearCacheClick);
  FormCreate();
}

void TSetForm::FormCreate() {
  tv_Type->expandAll();
  ck_CloseMinTask->setChecked(config_.FCloseMinTask);
  ck_AutoRun->setChecked(config_.FAutoRun);
  ck_AutoLogin->setChecked(config_.FAutoLogin);
  ck_CloseInfo->setChecked(config_.FCloseInfo);
  // The interval the viewer turns pages at: a never-set 0 shows as its 2 seconds,
  // so that confirming keeps what the reader has.
  spedt_AutoPlayInterval->setValue(AutoPlaySeconds(config_.FAutoPlayInterval));
  hkedt_PiorPage->SetShortCut(config_.FPiorPageHotKey);
  hkedt_NextPage->SetShortCut(config_.FNextPageHotKey);
  hkedt_Large->SetShortCut(config_.FLargeHotKey);
  hkedt_Small->SetShortCut(config_.FSmallHotKey);
  spedt_PrefetchPages->setValue(config_.FPrefetchPages);
  spedt_PrefetchConnections->setValue(config_.FPrefetchConnections);
  spedt_PictureCacheMB->setValue(config_.FPictureCacheMB);
  pgc_Main->setCurrentWidget(TabSheet3);  // the hot keys first, no node selected
}

// Selecting "阅读" (child 2), for example, shows TabSheet4 at stack index 2. The count check ignores
// any index without a page.
void TSetForm::tv_TypeGetSelectedIndex() {
  QTreeWidgetItem* item = tv_Type->currentItem();
  if (!item) return;
  QTreeWidgetItem* parent = item->parent();
  int index = parent ? parent->indexOfChild(item) : tv_Type->indexOfTopLevelItem(item);
  if (index >= 0 && index < pgc_Main->count()) pgc_Main->setCurrentIndex(index);
}

// The setters run in order. One that throws stops the rest, so the settings before it are already
// stored and the ones after it are not.
void TSetForm::btn_EnterClick() {
  try {
    config_.SetCloseMinTask(ck_CloseMinTask->isChecked());
    config_.SetAutoRun(ck_AutoRun->isChecked());
    config_.SetAutoLogin(ck_AutoLogin->isChecked());
    config_.SetCloseInfo(ck_CloseInfo->isChecked());
    // A never-set interval shows as the viewer's 2 seconds: written only when the
    // reader changed what was shown.
    if (spedt_AutoPlayInterval->value() != AutoPlaySeconds(config_.FAutoPlayInterval))
      config_.SetAutoPlayInterval(spedt_AutoPlayInterval->value());
    config_.SetPiorPageHotKey(hkedt_PiorPage->ShortCut());
    config_.SetNextPageHotKey(hkedt_NextPage->ShortCut());
    config_.SetLargeHotKey(hkedt_Large->ShortCut());
    config_.SetSmallHotKey(hkedt_Small->ShortCut());
    config_.SetPrefetchPages(spedt_PrefetchPages->value());
    config_.SetPrefetchConnections(spedt_PrefetchConnections->value());
    config_.SetPictureCacheMB(spedt_PictureCacheMB->value());
  } catch (const std::exception& e) {
    // The dialog stays open and says why (the file, the folder and the cause).
    QMessageBox::critical(this, windowTitle(), FromGbk(e.what()));
    return;
  }
  // Reached only after every setter returned, so Accepted means the whole form was written.
  accept();
}

void TSetForm::btn_CancelClick() { reject(); }

void TSetForm::btn_ClearCacheClick() {
  // It cannot be undone (cancelling the dialog keeps it done): asked first.
  QMessageBox ask(QMessageBox::Question, windowTitle(),
                  QString::fromUtf16(u"清除缓存将删除已保存的全部图片和页面列表，读过的章节需要重新下载。确定要清除吗？"),
                  QMessageBox::Yes | QMessageBox::No, this);
  ask.setObjectName("ClearCacheQuestion");
  ask.button(QMessageBox::Yes)->setText(QString::fromUtf16(u"是"));
  ask.button(QMessageBox::No)->setText(QString::fromUtf16(u"否"));
  ask.setDefaultButton(QMessageBox::No);
  // No is the default, so Enter or closing the box declines, and anything but Yes leaves the cache
  // as it is.
  if (ask.exec() != QMessageBox::Yes) return;
  // The label beside the button shows the outcome. When no function is set, the click counts as
  // cleared.
  const bool cleared = !ClearPictureCache || ClearPictureCache();
  lbl_ClearCache->setText(QString::fromUtf16(cleared ? u"缓存已清除" : u"缓存未能全部清除"));
}

// The form lives on the stack for the modal run. An empty `clear_cache` keeps the default of the
// program folder.
bool ShowSetForm(TConfigFile& config, QWidget* parent, std::function<bool()> clear_cache) {
  TSetForm form(config, parent);
  if (clear_cache) form.ClearPictureCache = std::move(clear_cache);
  return form.exec() == QDialog::Accepted;
}
