// The main window's browsing commands and its one-step navigation history.
#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "app/mainform.h"
#include "catalogue/shared.h"
#include "common/helpers.h"

namespace {
const char16_t kNamePrompt[] = u"请输入漫画名称";
const char16_t kAuthorPrompt[] = u"请输入漫画作者";

int SelectedRow(QTreeWidget* view) {
  QTreeWidgetItem* item = view->currentItem();
  return item ? view->indexOfTopLevelItem(item) : -1;
}
}  // namespace

// The stores save after every change; a failed save is shown and nothing else changes.
void TMainForm::SaveFavorites() {
  try {
    Favorites->SaveToXml(FavoritesFile());
  } catch (const std::exception& e) {
    questions_.ShowError(FromGbk(e.what()));
  }
}

void TMainForm::SaveHistory() {
  try {
    History->SaveToXml(HistoryFile());
  } catch (const std::exception& e) {
    questions_.ShowError(FromGbk(e.what()));
  }
}

TJobKind TMainForm::JobKind() const { return CartoonThread ? CartoonThread->Job().JobKind : jkListing; }

void TMainForm::SetJobKind(TJobKind kind) {
  TCartoonJob job = CartoonThread->Job();
  job.JobKind = kind;
  CartoonThread->SetJob(job);
}

void TMainForm::StartListing(TCartoonJob job) {
  // A new empty listing replaces the current one; the favourites' own list is
  // only ever borrowed and is left as it is.
  SetCurrentBooksList(std::make_shared<TCTBooksList>());
  job.JobKind = jkListing;
  FForwardIndex = -1;
  awaited_request_ = CartoonThread->Signal(job);
  pnl_Page->show();
}

void TMainForm::ta_GetBooksListByUpdateExecute() {
  TCartoonJob job = CartoonThread->Job();
  job.ListSource = lsLatest;
  job.PageIndex = 1;
  StartListing(job);
  lbl_CurPos->setText(QString::fromUtf16(u"当前位置：最新画册->"));
}

void TMainForm::ta_GetBooksListByLetterExecute(QLabel* sender) {
  Animator1->show();
  pgc_Work->setCurrentIndex(1);
  TCartoonJob job = CartoonThread->Job();
  if (sender) {
    job.PageIndex = 1;
    FCurrentKey = ToGbk(sender->text());
  } else {
    job.PageIndex = cb_BooksList->currentIndex() + 1;
  }
  job.ListSource = lsLetter;
  job.SearchKey = FCurrentKey;
  StartListing(job);
  lbl_CurPos->setText(QString::fromUtf16(u"当前位置：字母索引-") + FromGbk(FCurrentKey) + QString::fromUtf16(u"->第") +
                      QString::number(job.PageIndex) + QString::fromUtf16(u"页"));
}

void TMainForm::ta_GetBooksListBySourchExecute() {
  if (edt_Sourch->text().isEmpty()) return;
  Animator1->show();
  pgc_Work->setCurrentIndex(1);
  FCurrentKey = ToGbk(edt_Sourch->text());
  TCartoonJob job = CartoonThread->Job();
  job.ListSource = lsSearch;
  job.PageIndex = 1;
  job.SearchKey = FCurrentKey;
  job.SearchType = rb_Name->isChecked() ? "name" : "author";
  StartListing(job);
}

// Paging asks for letter-index pages only after a letter listing.
static bool PagingApplies(TMainForm& f) {
  TCartoonJob job = f.CartoonThread->Job();
  return job.JobKind == jkListing && job.ListSource == lsLetter;
}

void TMainForm::btn_FirstClick() {
  if (!PagingApplies(*this) || cb_BooksList->count() == 0) return;
  cb_BooksList->setCurrentIndex(0);
  ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::btn_PiorClick() {
  if (!PagingApplies(*this) || cb_BooksList->currentIndex() <= 0) return;
  cb_BooksList->setCurrentIndex(cb_BooksList->currentIndex() - 1);
  ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::btn_NextClick() {
  if (!PagingApplies(*this) || cb_BooksList->currentIndex() >= cb_BooksList->count() - 1) return;
  cb_BooksList->setCurrentIndex(cb_BooksList->currentIndex() + 1);
  ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::btn_LastClick() {
  if (!PagingApplies(*this) || cb_BooksList->count() == 0) return;
  cb_BooksList->setCurrentIndex(cb_BooksList->count() - 1);
  ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::cb_BooksListSelEndOk(int index) {
  if (!PagingApplies(*this)) return;
  if (index + 1 != CartoonThread->Job().PageIndex) ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::rb_NameClick() { edt_Sourch->setText(QString::fromUtf16(kNamePrompt)); }

void TMainForm::rb_AuthorClick() { edt_Sourch->setText(QString::fromUtf16(kAuthorPrompt)); }

void TMainForm::edt_SourchClick() {
  const QString t = edt_Sourch->text();
  if ((rb_Name->isChecked() && t == QString::fromUtf16(kNamePrompt)) ||
      (rb_Author->isChecked() && t == QString::fromUtf16(kAuthorPrompt)))
    edt_Sourch->clear();
}

void TMainForm::edt_SourchExit() {
  if (edt_Sourch->text().isEmpty())
    edt_Sourch->setText(QString::fromUtf16(rb_Name->isChecked() ? kNamePrompt : kAuthorPrompt));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // pl_TopMouseDown: the top bar moves the window.
  if (watched == pl_Top && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    return true;
  }
  if (watched == edt_Sourch) {
    if (event->type() == QEvent::MouseButtonPress) edt_SourchClick();
    if (event->type() == QEvent::FocusOut) edt_SourchExit();
  } else if (auto* label = qobject_cast<QLabel*>(watched);
             label && event->type() == QEvent::MouseButtonRelease && label->parent() == pl_Index) {
    ta_GetBooksListByLetterExecute(label);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::lv_BooksListDblClick() {
  const int i = SelectedRow(lv_BooksList);
  if (i < 0) return;
  auto books = CurrentBooksList();
  if (JobKind() == jkListing) {
    TCTBookItem* book = books->Items(i);
    if (!book) return;
    SetJobKind(jkChapters);
    Animator1->show();
    FForwardIndex = i;
    books->CurrentIndex = i;
    if (book->Chapters()->Count() == 0) {
      awaited_request_ = CartoonThread->Signal();
    } else {
      awaited_request_ = 0;  // shown from memory: late results of any request are dropped
      book->Chapters()->FillListView(Rows());
      Animator1->hide();
    }
    pnl_Page->hide();
    lbl_CurPos->setText(lbl_CurPos->text() + lv_BooksList->topLevelItem(i)->text(0));
    return;
  }
  if (JobKind() == jkChapters) {
    TCTBookItem* book = books->Items(books->CurrentIndex);
    if (!book || !book->Chapters()->Items(i)) return;
    SetJobKind(jkOpenChapter);
    book->Chapters()->CurrentIndex = i;
    TCTChaptersItem* chapter = book->Chapters()->Items(i);
    History->AddHistory(chapter->ChaptersName(), chapter->ChaptersUrl());
    SetCurrentChaptersList(book->Chapters());
    SaveHistory();
    level_before_history_ = -1;
    if (questions_.OpenViewer) questions_.OpenViewer();
  }
}

void TMainForm::ViewerClosed() {
  // The viewer sets the chapters level again; a chapter read from the history
  // while books were shown returns to the books.
  SetJobKind(level_before_history_ == jkListing ? jkListing : jkChapters);
  level_before_history_ = -1;
  Animator1->hide();
}

void TMainForm::btn_BackClick() {
  if (JobKind() == jkChapters) {
    SetJobKind(jkListing);
    awaited_request_ = 0;
    CurrentBooksList()->FillListView(Rows());
    std::vector<std::string> parts;
    SplitText(ToGbk(lbl_CurPos->text()), "->", parts);
    if (parts.size() >= 2) {
      std::string text;
      for (size_t k = 0; k + 1 < parts.size(); ++k) text += parts[k] + "->";
      lbl_CurPos->setText(FromGbk(text));
    }
  }
  pnl_Page->show();
}

void TMainForm::btn_ForwardClick() {
  if (JobKind() != jkListing || FForwardIndex == -1) return;
  auto books = CurrentBooksList();
  TCTBookItem* book = books->Items(FForwardIndex);
  if (!book) return;
  SetJobKind(jkChapters);
  Animator1->show();
  books->CurrentIndex = FForwardIndex;
  book->Chapters()->Clear();
  awaited_request_ = CartoonThread->Signal();
  pnl_Page->hide();
  lbl_CurPos->setText(lbl_CurPos->text() + FromGbk(book->BookName()));
}

void TMainForm::btn_RefreshClick() {
  auto books = CurrentBooksList();
  if (JobKind() == jkListing) {
    // The favourites are never refilled by a listing: shown again from memory.
    if (books == Favorites->FBooks) {
      awaited_request_ = 0;
      books->FillListView(Rows());
      return;
    }
    Animator1->show();
    awaited_request_ = CartoonThread->Signal();
  } else if (JobKind() == jkChapters && FForwardIndex != -1 && books->Items(FForwardIndex)) {
    books->CurrentIndex = FForwardIndex;
    books->Items(FForwardIndex)->Chapters()->Clear();
    Animator1->show();
    awaited_request_ = CartoonThread->Signal();
  }
}

void TMainForm::PopupMenu1Popup() {
  if (FHandedOver) return;
  ta_AddFavorites->setVisible(JobKind() == jkListing);
}

void TMainForm::ta_AddFavoritesExecute() {
  if (JobKind() != jkListing) return;
  int i = SelectedRow(lv_BooksList);
  TCTBookItem* book = CurrentBooksList()->Items(i);
  if (!book) return;
  Favorites->AddFavorite(book->BookName(), book->BookUrl(), book->BookAuthor);
  SaveFavorites();
}

void TMainForm::ta_DelFavoritesExecute() {
  int n = SelectedRow(tv_Favorites_List);
  if (n < 0) return;
  Favorites->DeleteFavorite(n);
  SaveFavorites();
}

void TMainForm::tv_Favorites_ListDblClick() {
  int n = SelectedRow(tv_Favorites_List);
  TCTBookItem* book = Favorites->FBooks->Items(n);
  if (!book) return;
  FForwardIndex = n;
  SetJobKind(jkChapters);
  SetCurrentBooksList(Favorites->FBooks);
  Favorites->FBooks->CurrentIndex = n;
  book->Chapters()->Clear();
  awaited_request_ = CartoonThread->Signal();
  pnl_Page->hide();
}

void TMainForm::ta_DelHistoryExecute() {
  int n = SelectedRow(tv_History);
  if (n < 0) return;
  History->DeleteHistory(n);
  SaveHistory();
}

void TMainForm::tv_HistoryDblClick() {
  int n = SelectedRow(tv_History);
  if (n < 0) return;
  level_before_history_ = JobKind();
  SetJobKind(jkOpenChapter);
  SetCurrentChaptersList(History->FChapters);
  History->FChapters->CurrentIndex = tv_History->topLevelItemCount() - n - 1;
  if (questions_.OpenViewer) questions_.OpenViewer();
}
