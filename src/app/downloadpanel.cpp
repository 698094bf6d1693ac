/*
 * Builds the downloads panel: a list of queued chapters, each with a progress bar, four buttons
 * that act on the selected queue entry, and the two download commands for a chapter list. Until
 * Start creates the queue and the download index, the buttons, commands and redraws do nothing.
 * The queue reports changes from its own thread, and these are folded into one queued ShowQueue on
 * the panel's thread. When an entry newly finishes, ShowQueue has MarkDownloaded flag matching
 * rows in the attached chapter list. AddChapterCommands must attach that list and the open-book
 * getter before AddMenuActions or AddChapters can offer or add anything.
 */
#include "app/downloadpanel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "catalogue/records.h"
#include "ui/gbktext.h"

using namespace downloads;

namespace {

// What the progress bar of a chapter says.
QString StateText(const TQueueEntry& e) {
  // A Waiting entry breaks out to the return below, which shows its message if it has one and 等待
  // otherwise. Every other state returns from inside the switch.
  switch (e.State) {
    // While there is no total yet the bar reads 开始…. Done 3 with Total 10 reads 3/10.
    case TQueueState::Running: return e.Total > 0 ? QString("%1/%2").arg(e.Done).arg(e.Total) : QString::fromUtf16(u"开始…");
    case TQueueState::Paused: return QString::fromUtf16(u"已暂停");
    case TQueueState::Done: return QString::fromUtf16(u"已完成");
    case TQueueState::Failed: return QString::fromUtf16(u"失败");
    case TQueueState::Waiting: break;
  }
  return e.Message.empty() ? QString::fromUtf16(u"等待") : FromGbk(e.Message);
}

}  // namespace

TDownloadPanel::TDownloadPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pnl_Downloads");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  lv_Downloads = new QTreeWidget(this);
  lv_Downloads->setObjectName("lv_Downloads");
  lv_Downloads->setHeaderLabels({QString::fromUtf16(u"章节"), QString::fromUtf16(u"进度")});
  lv_Downloads->setRootIsDecorated(false);
  lv_Downloads->header()->resizeSection(0, 95);
  v->addWidget(lv_Downloads, 1);
  auto* buttons = new QGridLayout;
  btn_DownPause = new QPushButton(QString::fromUtf16(u"暂停"), this);
  btn_DownResume = new QPushButton(QString::fromUtf16(u"继续"), this);
  btn_DownCancel = new QPushButton(QString::fromUtf16(u"取消"), this);
  btn_DownRetry = new QPushButton(QString::fromUtf16(u"重试"), this);
  btn_DownPause->setObjectName("btn_DownPause");
  btn_DownResume->setObjectName("btn_DownResume");
  btn_DownCancel->setObjectName("btn_DownCancel");
  btn_DownRetry->setObjectName("btn_DownRetry");
  buttons->addWidget(btn_DownPause, 0, 0);
  buttons->addWidget(btn_DownResume, 0, 1);
  buttons->addWidget(btn_DownCancel, 1, 0);
  buttons->addWidget(btn_DownRetry, 1, 1);
  v->addLayout(buttons);
  connect(btn_DownPause, &QPushButton::clicked, this, &TDownloadPanel::btn_DownPauseClick);
  connect(btn_DownResume, &QPushButton::clicked, this, &TDownloadPanel::btn_DownResumeClick);
  connect(btn_DownCancel, &QPushButton::clicked, this, &TDownloadPanel::btn_DownCancelClick);
  connect(btn_DownRetry, &QPushButton::clicked, this, &TDownloadPanel::btn_DownRetryClick);
  ta_Download = new QAction(QString::fromUtf16(u"下载"), this);
  ta_DownloadAll = new QAction(QString::fromUtf16(u"下载全部"), this);
  connect(ta_Download, &QAction::triggered, this, &TDownloadPanel::ta_DownloadExecute);
  connect(ta_DownloadAll, &QAction::triggered, this, &TDownloadPanel::ta_DownloadAllExecute);
}

// The queue goes first: its thread ends (the chapter running keeps its part)
// while the panel it reports to still stands.
TDownloadPanel::~TDownloadPanel() { queue_.reset(); }

// Changed is set before Load and Start, so the queue's thread never reports to an unset handler.
// The first ShowQueue draws the loaded entries before that thread is started.
void TDownloadPanel::Start(const std::string& site_root) {
  const TDownloadPlaces places = PlacesFromConfig();
  index_ = std::make_shared<TDownloadIndex>(places.Folder);
  queue_ = std::make_unique<TDownloadQueue>(QueueFile(), places, SettingsFromConfig(site_root));
  // From the queue's thread: one redraw posted at a time, however fast pages come.
  queue_->Changed = [this] {
    // The outer hop runs on the panel's thread, so refresh_posted_ is only touched there. While a
    // redraw is pending, further reports return at once. The flag is cleared before ShowQueue, so
    // a change reported during the redraw posts another one.
    QMetaObject::invokeMethod(this, [this] {
      if (refresh_posted_) return;
      refresh_posted_ = true;
      QMetaObject::invokeMethod(this, [this] {
        refresh_posted_ = false;
        ShowQueue();
      }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
  };
  queue_->Load();
  ShowQueue();
  queue_->Start();
}

// open_book is called each time a menu fills or a command runs, so it yields the book open at that
// moment. When it yields none, the download commands are withheld.
void TDownloadPanel::AddChapterCommands(QTreeWidget* list,
                                        std::function<std::shared_ptr<TCTBookItem>()> open_book) {
  chapters_ = list;
  open_book_ = std::move(open_book);
  // Several chapters at once.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rows come in batches; they are marked once each batch is in.
  auto mark_soon = [this] {
    // A burst of rowsInserted signals in one turn of the event loop posts a single MarkDownloaded,
    // which then sees every row of the batch.
    if (mark_posted_) return;
    mark_posted_ = true;
    QMetaObject::invokeMethod(this, [this] {
      mark_posted_ = false;
      MarkDownloaded();
    }, Qt::QueuedConnection);
  };
  connect(list->model(), &QAbstractItemModel::rowsInserted, this, mark_soon);
  connect(list->model(), &QAbstractItemModel::modelReset, this, mark_soon);
}

void TDownloadPanel::AddMenuActions(QMenu* menu) {
  // Only what applies: the chapters of an open book, some of them selected.
  if (!chapters_ || !open_book_ || !open_book_()) return;
  const bool selected = !chapters_->selectedItems().isEmpty();
  const bool rows = chapters_->topLevelItemCount() > 0;
  if (!selected && !rows) return;
  if (!menu->isEmpty()) menu->addSeparator();
  if (selected) menu->addAction(ta_Download);
  if (rows) menu->addAction(ta_DownloadAll);
}

void TDownloadPanel::AddChapters(bool all) {
  if (!queue_ || !chapters_ || !open_book_) return;
  const std::shared_ptr<TCTBookItem> book = open_book_();
  if (!book) return;
  std::vector<std::pair<std::string, std::string>> chosen;
  for (int i = 0; i < chapters_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = chapters_->topLevelItem(i);
    // Rows are taken in list order as pairs of their column 0 and column 1 texts in GBK. For
    // example, with rows 0 and 2 of 3 selected and all false, two pairs go in.
    if (all || row->isSelected()) chosen.push_back({ToGbk(row->text(0)), ToGbk(row->text(1))});
  }
  if (chosen.empty()) return;
  queue_->Add(book->BookName(), book->BookUrl(), chosen);
  ShowQueue();
}

void TDownloadPanel::ta_DownloadExecute() { AddChapters(false); }
void TDownloadPanel::ta_DownloadAllExecute() { AddChapters(true); }

// Reads the id that ShowQueue stored in column 0's user data. With no current row it gives 0,
// which the buttons pass to the queue unchanged.
int TDownloadPanel::SelectedId() const {
  QTreeWidgetItem* item = lv_Downloads->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TDownloadPanel::btn_DownPauseClick() {
  if (queue_) queue_->Pause(SelectedId());
}
void TDownloadPanel::btn_DownResumeClick() {
  if (queue_) queue_->Resume(SelectedId());
}
void TDownloadPanel::btn_DownCancelClick() {
  if (queue_) queue_->Cancel(SelectedId());
}
void TDownloadPanel::btn_DownRetryClick() {
  if (queue_) queue_->Retry(SelectedId());
}

void TDownloadPanel::ShowQueue() {
  if (!queue_) return;
  const std::vector<TQueueEntry> entries = queue_->Entries();
  const int selected = SelectedId();
  bool finished = false;
  // Rows are kept and updated in place, so the selection stays with its chapter.
  while (lv_Downloads->topLevelItemCount() > static_cast<int>(entries.size()))
    delete lv_Downloads->takeTopLevelItem(lv_Downloads->topLevelItemCount() - 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const TQueueEntry& e = entries[i];
    QTreeWidgetItem* row = lv_Downloads->topLevelItem(static_cast<int>(i));
    if (!row) {
      row = new QTreeWidgetItem(lv_Downloads);
      auto* bar = new QProgressBar(lv_Downloads);
      bar->setTextVisible(true);
      lv_Downloads->setItemWidget(row, 1, bar);
    }
    // Column 1's user data records whether the entry was Done at the last redraw. finished turns
    // true only for an entry that became Done since then, including a new row, whose empty data
    // reads false.
    const bool was_done = row->data(1, Qt::UserRole).toBool();
    finished = finished || (e.State == TQueueState::Done && !was_done);
    row->setData(1, Qt::UserRole, e.State == TQueueState::Done);
    row->setData(0, Qt::UserRole, e.Id);
    row->setText(0, FromGbk(e.BookName + " " + e.ChapterName));
    row->setToolTip(0, FromGbk(e.BookName + " " + e.ChapterName + (e.Message.empty() ? "" : "\n" + e.Message)));
    auto* bar = static_cast<QProgressBar*>(lv_Downloads->itemWidget(row, 1));
    // The range is at least 0..1, so a Total of 0 never gives Qt's empty-range busy indicator. A
    // Done entry fills the bar.
    bar->setRange(0, std::max(e.Total, 1));
    bar->setValue(e.State == TQueueState::Done ? std::max(e.Total, 1) : e.Done);
    bar->setFormat(StateText(e));
    bar->setToolTip(e.Message.empty() ? QString() : FromGbk(e.Message));
    // The highlight follows the id, not the position: if the selected entry moves from row 2 to
    // row 1, row 1 takes it.
    row->setSelected(e.Id == selected);
    if (e.Id == selected) lv_Downloads->setCurrentItem(row);
  }
  if (finished) MarkDownloaded();
}

// Each chapter row whose column 1 text, in GBK, is in the index's set gets the save icon and the
// 已下载 tooltip. Every other row is cleared, so a mark the index no longer backs goes away.
void TDownloadPanel::MarkDownloaded() {
  if (!chapters_ || !index_) return;
  const std::set<std::string> done = index_->Chapters();
  const QIcon mark = style()->standardIcon(QStyle::SP_DialogSaveButton);
  for (int i = 0; i < chapters_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = chapters_->topLevelItem(i);
    const bool downloaded = done.count(ToGbk(row->text(1))) > 0;
    row->setIcon(0, downloaded ? mark : QIcon());
    row->setToolTip(0, downloaded ? QString::fromUtf16(u"已下载") : QString());
  }
}
