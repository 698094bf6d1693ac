/*
 * Puts a news line and a check-status line above the favourites tree, and looks for new chapters
 * of the favourites on a checker thread. The checker reports through a Sink, which posts each
 * report over the TUiChannel, so Progress, BookChecked and RoundEnded run on the window's thread
 * in the order posted. A round's state is held in round_, failures_ and changed_. It lasts from
 * ta_CheckFavoritesExecute disabling "检查更新" until RoundEnded enables it again and saves the marks
 * once. When a favourite's chapters arrive in the list, MarkOpenedChapters bolds the new ones and
 * clears their marks. Export and import write and read both stores through one file.
 */
#include "app/favoritespanel.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/mainform.h"
#include "catalogue/siteclient.h"
#include "ui/gbktext.h"
#include "ui/uichannel.h"
#include "userdata/backup.h"

// The round's news, carried to the user-interface thread.
class TFavoritesPanel::Sink : public IFavoritesCheckSink {
 public:
  // Each report copies its arguments into a posted lambda, so nothing refers to the checker's data
  // once the call returns. The panel pointer is raw: the panel's destructor closes the channel
  // before the checker is reset.
  Sink(TFavoritesPanel* panel, std::shared_ptr<TUiChannel> channel) : panel_(panel), channel_(std::move(channel)) {}
  void Progress(int done, int total) override {
    channel_->Post([p = panel_, done, total] { p->Progress(done, total); });
  }
  void Book(const TCheckedBook& book) override {
    channel_->Post([p = panel_, book] { p->BookChecked(book); });
  }
  void Ended(const TRoundEnd& end) override {
    channel_->Post([p = panel_, end] { p->RoundEnded(end); });
  }

 private:
  TFavoritesPanel* panel_;
  std::shared_ptr<TUiChannel> channel_;
};

namespace {

// Hidden until something gives it text; word wrap lets a long failure line grow taller instead of
// widening the side panel.
QLabel* Line(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setWordWrap(true);
  label->hide();
  return label;
}

}  // namespace

TFavoritesPanel::TFavoritesPanel(TMainForm& form)
    : form_(form), channel_(std::make_shared<TUiChannel>(this)) {
  // The tree's page of the side panel becomes the two lines above the tree.
  QToolBox* box = form_.gb_MyBox;
  // The toolbox's current page is remembered and set again, so moving the tree into a new page at
  // the same index and title does not switch the page the user sees.
  const int current = box->currentIndex();
  const int at = box->indexOf(form_.tv_Favorites_List);
  const QString title = box->itemText(at);
  box->removeItem(at);
  auto* page = new QWidget;
  page->setObjectName("pnl_Favorites");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  lbl_FavoritesNews = Line("lbl_FavoritesNews");
  QFont bold = lbl_FavoritesNews->font();
  bold.setBold(true);
  lbl_FavoritesNews->setFont(bold);
  lbl_FavoritesCheck = Line("lbl_FavoritesCheck");
  column->addWidget(lbl_FavoritesNews);
  column->addWidget(lbl_FavoritesCheck);
  // Stretch 1 gives the tree all the spare height, and the two labels keep their natural size.
  column->addWidget(form_.tv_Favorites_List, 1);
  box->insertItem(at, page, title);
  box->setCurrentIndex(current);

  ta_CheckFavorites = new QAction(QString::fromUtf16(u"检查更新"), this);
  ta_ExportFavorites = new QAction(QString::fromUtf16(u"导出收藏和历史…"), this);
  ta_ImportFavorites = new QAction(QString::fromUtf16(u"导入收藏和历史…"), this);
  connect(ta_CheckFavorites, &QAction::triggered, this, &TFavoritesPanel::ta_CheckFavoritesExecute);
  connect(ta_ExportFavorites, &QAction::triggered, this, &TFavoritesPanel::ta_ExportFavoritesExecute);
  connect(ta_ImportFavorites, &QAction::triggered, this, &TFavoritesPanel::ta_ImportFavoritesExecute);

  TCheckPacing pacing;
  pacing.DelayMs = form_.Config->FFavoritesCheckDelay;
  // The checker waits FFavoritesCheckDelay milliseconds between books, and asks the configured
  // site root.
  checker_ = std::make_unique<TFavoritesChecker>(form_.Config->Address("SiteRoot", kDefaultSiteRoot), pacing);
  tmr_FavoritesCheck = new QTimer(this);
  tmr_FavoritesCheck->setObjectName("tmr_FavoritesCheck");
  connect(tmr_FavoritesCheck, &QTimer::timeout, this, &TFavoritesPanel::ta_CheckFavoritesExecute);
  // A setting of zero or less leaves the timer stopped. For example, 30 minutes gives an interval
  // of 30*60*1000 = 1,800,000 ms. A tick during a round is ignored by ta_CheckFavoritesExecute.
  if (const int minutes = form_.Config->FFavoritesCheckMinutes; minutes > 0) {
    tmr_FavoritesCheck->setInterval(minutes * 60 * 1000);
    tmr_FavoritesCheck->start();
  }

  ChooseFile = [this](bool save) {
    const QString title = QString::fromUtf16(save ? u"导出收藏和历史" : u"导入收藏和历史");
    const QString filter = QString::fromUtf16(u"收藏和历史备份 (*.xml);;所有文件 (*)");
    return save ? QFileDialog::getSaveFileName(&form_, title,
                                               QDir::home().filePath(QString::fromUtf16(u"Quillvex收藏和历史.xml")),
                                               filter)
                : QFileDialog::getOpenFileName(&form_, title, QDir::homePath(), filter);
  };
  // Marks kept from earlier runs show in the captions as soon as the panel exists.
  ShowNews();
}

TFavoritesPanel::~TFavoritesPanel() {
  // Closed first so that reports still in flight are not delivered to a panel being destroyed,
  // then the checker is reset.
  channel_->Close();
  checker_.reset();  // stops the round and joins
}

// The disabled action also covers the gap after the checker has stopped but before its posted end
// has reached RoundEnded, so a second round cannot start over the first one's state.
bool TFavoritesPanel::Checking() const { return checker_->Running() || !ta_CheckFavorites->isEnabled(); }

void TFavoritesPanel::ta_CheckFavoritesExecute() {
  if (Checking()) return;
  std::vector<TFavoriteTarget> books = form_.Favorites->CheckTargets();
  // With no targets nothing starts, and the action stays enabled.
  if (books.empty()) return;
  failures_.clear();
  // Copied before the move, because RoundEnded turns the indices in NotChecked into names through
  // round_.
  round_ = books;
  // Enabled again when the round's end arrives here.
  ta_CheckFavorites->setEnabled(false);
  checker_->Start(std::move(books), std::make_shared<Sink>(this, channel_));
}

void TFavoritesPanel::Answered(bool arrived) {
  // The first answer, whether it arrived or failed, starts the start-up round; later answers only
  // mark chapters.
  if (!started_) {
    started_ = true;
    ta_CheckFavoritesExecute();
  }
  if (arrived) MarkOpenedChapters();
}

void TFavoritesPanel::MarkOpenedChapters() {
  // Whichever way the book was opened (its favourite, a listing, "刷新").
  auto book = form_.Browsing().OpenBook;
  if (form_.JobKind() != jkChapters || !book) return;
  const TChapterMarks* kept = form_.Favorites->MarksOf(book->BookUrl());
  // Nothing to do unless the book's stored marks include at least one new chapter.
  if (!kept || kept->NewCount() == 0) return;
  // A copy, so the bolding below uses the marks as they were before MarkSeen changes them.
  const TChapterMarks marks = *kept;
  auto chapters = book->Chapters();
  std::vector<TChapterRef> listed;
  QTreeWidget* view = form_.lv_BooksList;
  QTreeWidgetItem* first = nullptr;
  // Row i of the list is taken to show chapter i. Every chapter goes into listed for MarkSeen,
  // including those whose row is missing.
  for (int i = 0; i < chapters->Count(); ++i) {
    auto c = chapters->Items(i);
    if (!c) continue;
    listed.push_back({c->ChaptersName(), c->ChaptersUrl()});
    QTreeWidgetItem* row = view->topLevelItem(i);
    if (!row || !marks.IsNew(c->ChaptersUrl())) continue;
    for (int column = 0; column < row->columnCount(); ++column) {
      QFont f = row->font(column);
      f.setBold(true);
      row->setFont(column, f);
    }
    row->setToolTip(0, QString::fromUtf16(u"新话"));
    if (!first) first = row;
  }
  // The first new chapter is selected and scrolled into view.
  if (first) {
    view->setCurrentItem(first);
    view->scrollToItem(first);
  }
  // Seen now: every favourite of that address loses its mark.
  bool changed = false;
  for (int i = 0; i < form_.Favorites->FBooks->Count(); ++i)
    if (auto b = form_.Favorites->FBooks->Items(i); b && b->BookUrl() == book->BookUrl())
      changed = form_.Favorites->MarkSeen(i, listed) || changed;
  if (changed) {
    form_.SaveFavorites();
    ShowNews();
  }
}

void TFavoritesPanel::Progress(int done, int total) {
  lbl_FavoritesCheck->setText(QString::fromUtf16(u"正在检查收藏 %1/%2").arg(done).arg(total));
  // Clears the failure list a previous round left as the tool tip.
  lbl_FavoritesCheck->setToolTip({});
  lbl_FavoritesCheck->show();
}

void TFavoritesPanel::BookChecked(const TCheckedBook& book) {
  // A failed book is only recorded for the end line; its marks stay as they were.
  if (!book.Error.empty()) {
    failures_.push_back(book.Name + "：" + book.Error);
    return;
  }
  // A favourite deleted meanwhile keeps no marks; the others take theirs now.
  bool stored = false;
  for (int i = 0; i < form_.Favorites->FBooks->Count() && !stored; ++i)
    stored = form_.Favorites->FBooks->Items(i)->BookUrl() == book.Url;
  if (!stored) return;
  form_.Favorites->Checked(book.Url, book.Chapters);
  // Saving waits for RoundEnded, which gives one save per round however many books changed.
  changed_ = true;
  ShowNews();
}

void TFavoritesPanel::RoundEnded(const TRoundEnd& end) {
  ta_CheckFavorites->setEnabled(true);
  if (changed_) {
    changed_ = false;
    form_.SaveFavorites();
  }
  QString line;
  // For example, a round of 6 stopped with NotChecked {2, 5} reads "…，2本未检查". Its tool tip lists
  // the failures, then the names of round_[2] and round_[5]. Indices outside round_ are skipped.
  // With no reason and no failures the line is empty, and the label is hidden.
  if (!end.Reason.empty())
    line = QString::fromUtf16(u"收藏检查中止：%1，%2本未检查").arg(FromGbk(end.Reason)).arg(end.NotChecked.size());
  else if (!failures_.empty())
    line = QString::fromUtf16(u"%1本收藏未能检查").arg(failures_.size());
  QStringList why;
  for (const std::string& f : failures_) why << FromGbk(f);
  if (!end.Reason.empty())
    for (int i : end.NotChecked)
      if (i >= 0 && i < static_cast<int>(round_.size()))
        why << FromGbk(round_[static_cast<size_t>(i)].Name) + QString::fromUtf16(u"：未检查");
  lbl_FavoritesCheck->setText(line);
  lbl_FavoritesCheck->setToolTip(why.join('\n'));
  lbl_FavoritesCheck->setVisible(!line.isEmpty());
}

void TFavoritesPanel::ShowNews() {
  QTreeWidget* tree = form_.tv_Favorites_List;
  int with_news = 0;
  // Tree row i is taken to match favourite i. A book with 3 new chapters reads "<name> (新3话)" in
  // bold; with none, the plain name, not bold.
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    auto book = form_.Favorites->FBooks->Items(i);
    if (!book) continue;
    const int count = form_.Favorites->News(i).NewCount;
    QTreeWidgetItem* item = tree->topLevelItem(i);
    QString caption = FromGbk(book->BookName());
    if (count > 0) {
      ++with_news;
      caption += QString::fromUtf16(u" (新%1话)").arg(count);
    }
    item->setText(0, caption);
    QFont f = item->font(0);
    f.setBold(count > 0);
    item->setFont(0, f);
  }
  lbl_FavoritesNews->setText(QString::fromUtf16(u"%1本收藏有更新").arg(with_news));
  lbl_FavoritesNews->setVisible(with_news > 0);
}

void TFavoritesPanel::ta_ExportFavoritesExecute() {
  const QString file = ChooseFile(true);
  if (file.isEmpty()) return;
  try {
    // An error leaves the status line untouched and shows the message; on success the tool tip
    // holds the chosen path.
    ExportStores(file.toStdString(), *form_.Favorites, *form_.History);
    lbl_FavoritesCheck->setText(QString::fromUtf16(u"已导出收藏和历史"));
    lbl_FavoritesCheck->setToolTip(file);
    lbl_FavoritesCheck->show();
  } catch (const std::exception& e) {
    form_.questions_.ShowError(FromGbk(e.what()));
  }
}

void TFavoritesPanel::ta_ImportFavoritesExecute() {
  const QString file = ChooseFile(false);
  if (file.isEmpty()) return;
  TImportCounts counts;
  try {
    // A failed import returns before anything is saved or redrawn.
    counts = ImportStores(file.toStdString(), *form_.Favorites, *form_.History);
  } catch (const std::exception& e) {
    form_.questions_.ShowError(FromGbk(e.what()));
    return;
  }
  // Only a store that received entries is saved again.
  if (counts.Favorites) form_.SaveFavorites();
  if (counts.History) form_.SaveHistory();
  ShowNews();
  lbl_FavoritesCheck->setText(
      QString::fromUtf16(u"已导入收藏%1本、浏览记录%2条").arg(counts.Favorites).arg(counts.History));
  lbl_FavoritesCheck->setToolTip(file);
  lbl_FavoritesCheck->show();
}

void TFavoritesPanel::AddMenuActions(QMenu* menu) {
  // A separator only between existing entries and these, never at the top of an empty menu.
  if (!menu->isEmpty()) menu->addSeparator();
  menu->addAction(ta_CheckFavorites);
  menu->addAction(ta_ExportFavorites);
  menu->addAction(ta_ImportFavorites);
}
