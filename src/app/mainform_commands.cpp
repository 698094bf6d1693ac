// The main window's browsing commands and its one-step navigation history.
#include <QComboBox>
#include <QEvent>
#include <QHelpEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "app/favoritespanel.h"
#include "app/mainform.h"
#include "catalogue/shared.h"
#include "common/helpers.h"

namespace {
// The search box's prompts. edt_SourchClick clears the box only while it holds the prompt of the
// chosen mode, and edt_SourchExit puts it back when the box is left empty.
const char16_t kNamePrompt[] = u"请输入漫画名称";
const char16_t kAuthorPrompt[] = u"请输入漫画作者";
}  // namespace

// The stores save after every change; a failed save is shown and nothing else changes.
void TMainForm::SaveFavorites() {
  try {
    // A failure is shown as an error box, and the in-memory store keeps the change.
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

TJobKind TMainForm::JobKind() const { return browsing_.Level; }

void TMainForm::Await(unsigned long request, std::shared_ptr<TCTBooksList> books) {
  // The loading animation shows exactly while the window waits for an answer.
  awaited_request_ = request;
  // The books are kept only while a request is awaited, so Await(0) also stops RowsArrived from
  // swapping in a list.
  awaited_books_ = request ? std::move(books) : nullptr;
  Animator1->setVisible(request != 0);
}

void TMainForm::ShowLocation() {
  lbl_CurPos->setText(FromGbk(browsing_.Location));
  lbl_CurPos->setToolTip(lbl_CurPos->text());  // a long search text is cut off on the line
  lbl_Failure->setText(FromGbk(browsing_.Failure));
  lbl_Failure->setVisible(!browsing_.Failure.empty());
}

// Filling from memory calls Await(0) first. Once awaited_request_ changes, Awaits no longer
// matches an earlier request, so its late rows are not shown over these.
void TMainForm::Apply(const TBrowseStep& step) {
  // What is shown from memory first: the rows are the screen's now, and late
  // results of any request are dropped.
  switch (step.show) {
    case TBrowseStep::shNothing:
    case TBrowseStep::shViewer:
      break;
    case TBrowseStep::shBooks:
      Await(0);
      CurrentBooksList()->FillListView(Rows());
      break;
    case TBrowseStep::shChapters:
      Await(0);
      // With no open book the chapters level shows an empty list.
      if (browsing_.OpenBook)
        browsing_.OpenBook->Chapters()->FillListView(Rows());
      else
        Rows().Clear();
      break;
  }
  if (step.clear_pages) cb_BooksList->clear();
  switch (step.request) {
    case TBrowseStep::rqNone:
      break;
    case TBrowseStep::rqNew:
    case TBrowseStep::rqAgain: {
      // A new request and a repeat are signalled alike. Only an animated step is awaited, and only
      // a listing hands over its Books for RowsArrived to install.
      const unsigned long request = CartoonThread->Signal(step.job);
      if (step.animate) Await(request, step.job.JobKind == jkListing ? step.job.Books : nullptr);
      break;
    }
    case TBrowseStep::rqFields:
      // Only updates the worker's job fields; no request number is awaited.
      CartoonThread->SetJob(step.job);
      break;
  }
  if (step.to_list) pgc_Work->setCurrentIndex(1);
  // The paging value works in three ways: 1 shows the page bar, 0 hides it, and any other value
  // leaves it as it is.
  if (step.paging == 1) pnl_Page->show();
  if (step.paging == 0) pnl_Page->hide();
  if (step.top) lv_BooksList->scrollToTop();
  // A negative or out-of-range select finds no item, and the selection is left alone.
  if (QTreeWidgetItem* item = step.select >= 0 ? lv_BooksList->topLevelItem(step.select) : nullptr) {
    lv_BooksList->setCurrentItem(item);
    lv_BooksList->scrollToItem(item);
  }
  ShowLocation();
  ShowListState();
  // The viewer opens last, after the location and list state are up to date. Tests may leave
  // OpenViewer unset.
  if (step.show == TBrowseStep::shViewer && questions_.OpenViewer) questions_.OpenViewer();
}

void TMainForm::ShowListState() {
  // A listing that came back empty says so in the list's place; a failure says
  // why under the location instead.
  const bool empty = awaited_request_ == 0 && JobKind() == jkListing && lv_BooksList->topLevelItemCount() == 0 &&
                     browsing_.Failure.empty() && !CurrentBooksList()->Stored;
  auto* stack = static_cast<QStackedWidget*>(lbl_Empty->parentWidget());
  stack->setCurrentWidget(empty ? static_cast<QWidget*>(lbl_Empty) : lv_BooksList);
  const QString letter = FromGbk(browsing_.ListedLetter());
  for (QLabel* label : Letters) {
    const bool current = label->text() == letter;
    // Style sheets read the "current" property only on polish, so a label that changes is
    // unpolished and polished again; the rest are skipped.
    if (label->property("current").toBool() == current) continue;
    label->setProperty("current", current);
    label->style()->unpolish(label);
    label->style()->polish(label);
  }
  UpdatePaging();
}

void TMainForm::UpdatePaging() {
  // For example, count 5 at index 0 enables all but "上一页", and at index 4 all but "下一页". A single
  // page, or paging that does not apply, disables the whole bar.
  const int count = cb_BooksList->count(), at = cb_BooksList->currentIndex();
  const bool pages = browsing_.PagingApplies() && count > 1;
  cb_BooksList->setEnabled(pages);
  btn_First->setEnabled(pages);
  btn_Last->setEnabled(pages);
  btn_Pior->setEnabled(pages && at > 0);
  btn_Next->setEnabled(pages && at < count - 1);
}

void TMainForm::RowsArrived(const TRowsSnapshot& rows) {
  // The rows are filled first. A refreshed listing's list then becomes the current one, and the
  // wait ends before Apply, so Apply sees no request outstanding.
  rows.FillInto(Rows());
  if (awaited_books_ && awaited_books_ != CurrentBooksList()) SetCurrentBooksList(awaited_books_);
  Await(0);
  Apply(browsing_.Arrived());
  // Told after the rows are shown, so MarkOpenedChapters finds them in the list.
  if (FavoritesPanel) FavoritesPanel->Answered(true);
}

void TMainForm::JobFailed(const std::string& message) {
  Await(0);
  Apply(browsing_.Failed(message));
  // A failure still counts as the first answer for the favourites' start-up round.
  if (FavoritesPanel) FavoritesPanel->Answered(false);
}

void TMainForm::ta_GetBooksListByUpdateExecute() { Apply(browsing_.Latest()); }

void TMainForm::ta_GetBooksListByLetterExecute(QLabel* sender) {
  if (sender)
    Apply(browsing_.Letter(ToGbk(sender->text())));
  else  // the page chosen in the page box, of whichever listing it pages
    Apply(browsing_.ListingPage(cb_BooksList->currentIndex() + 1));
}

void TMainForm::ta_GetBooksListBySourchExecute() {
  // True means a search by author: the author button is chosen whenever the name button is not.
  Apply(browsing_.Search(ToGbk(edt_Sourch->text()), !rb_Name->isChecked()));
}

void TMainForm::btn_FirstClick() {
  // Each page button checks first that paging applies and the target page exists, then moves the
  // box and asks for its page.
  if (!browsing_.PagingApplies() || cb_BooksList->count() == 0) return;
  cb_BooksList->setCurrentIndex(0);
  ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::btn_PiorClick() {
  if (!browsing_.PagingApplies() || cb_BooksList->currentIndex() <= 0) return;
  cb_BooksList->setCurrentIndex(cb_BooksList->currentIndex() - 1);
  ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::btn_NextClick() {
  if (!browsing_.PagingApplies() || cb_BooksList->currentIndex() >= cb_BooksList->count() - 1) return;
  cb_BooksList->setCurrentIndex(cb_BooksList->currentIndex() + 1);
  ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::btn_LastClick() {
  if (!browsing_.PagingApplies() || cb_BooksList->count() == 0) return;
  cb_BooksList->setCurrentIndex(cb_BooksList->count() - 1);
  ta_GetBooksListByLetterExecute(nullptr);
}

void TMainForm::cb_BooksListSelEndOk(int index) {
  if (!browsing_.PagingApplies()) return;
  // Choosing the page already shown sends no request.
  if (index + 1 != browsing_.Listing.PageIndex) ta_GetBooksListByLetterExecute(nullptr);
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
  // The mouse's side buttons anywhere in the window: "后退" and "前进".
  if (event->type() == QEvent::MouseButtonPress) {
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    auto* widget = qobject_cast<QWidget*>(watched);
    // Side buttons are consumed anywhere in this window. They navigate only while the list's tab
    // (index 1) is current.
    if ((button == Qt::BackButton || button == Qt::ForwardButton) && widget && widget->window() == this) {
      if (pgc_Work->currentIndex() == 1) button == Qt::BackButton ? btn_BackClick() : btn_ForwardClick();
      return true;
    }
  }
  if (event->type() == QEvent::ToolTip) {
    if (watched == tv_History->viewport()) return ShowRowToolTip(tv_History, static_cast<QHelpEvent*>(event));
    if (watched == tv_Favorites_List->viewport())
      return ShowRowToolTip(tv_Favorites_List, static_cast<QHelpEvent*>(event));
  }
  // The side panel's width is placed again whenever the splitter resizes.
  if (watched == spl_Browse && event->type() == QEvent::Resize) PlaceSidePanel();
  if (watched == pl_Top && event->type() == QEvent::Resize) {
    // The logo stays 4 px in from the top bar's right edge.
    if (auto* logo = pl_Top->findChild<QLabel*>("img_Logo")) logo->move(pl_Top->width() - logo->width() - 4, logo->y());
  }
  // pl_TopMouseDown: the top bar moves the window.
  if (watched == pl_Top && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
    // The window system moves the window, and the press is not passed on.
    windowHandle()->startSystemMove();
    return true;
  }
  // Enter opens the selected row as a double click does.
  if (event->type() == QEvent::KeyPress &&
      (watched == lv_BooksList || watched == tv_Favorites_List || watched == tv_History)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Without a selected row, Enter falls through to the view's normal handling.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && SelectedRow(static_cast<QTreeWidget*>(watched)) >= 0) {
      if (watched == lv_BooksList) lv_BooksListDblClick();
      if (watched == tv_Favorites_List) tv_Favorites_ListDblClick();
      if (watched == tv_History) tv_HistoryDblClick();
      return true;
    }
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
  const int row = SelectedRow(lv_BooksList);
  if (row < 0) return;
  // The row's first-column text goes to OpenRow converted to GBK.
  TBrowseStep step = browsing_.OpenRow(row, ToGbk(lv_BooksList->topLevelItem(row)->text(0)));
  // The chapter goes into the history (saved) before it is shown, and opens
  // where the reader stopped.
  if (step.show == TBrowseStep::shViewer) browsing_.Reading.StartPage = ReadingLog->ChapterOpened(browsing_.Reading);
  Apply(step);
}

void TMainForm::ViewerClosed() {
  // A page request the viewer left queued must not run later under the fields
  // written here (the viewer withdraws it too; withdrawing twice is harmless).
  CartoonThread->WithdrawViewerRequests();
  Apply(browsing_.ViewerClosed());
}

void TMainForm::btn_BackClick() { Apply(browsing_.Back()); }

void TMainForm::btn_ForwardClick() { Apply(browsing_.Forward()); }

void TMainForm::btn_RefreshClick() { Apply(browsing_.Refresh(Favorites->FBooks)); }

void TMainForm::ta_AddFavoritesExecute() {
  // The selected book; under its chapters, the book they belong to.
  std::shared_ptr<TCTBookItem> book;
  if (JobKind() == jkListing) {
    // At the listing level the selected row's book is added; at the chapters level the open book
    // is. Any other level adds nothing.
    const int i = SelectedRow(lv_BooksList);
    if (i >= 0) book = CurrentBooksList()->Items(i);
  } else if (JobKind() == jkChapters) {
    book = browsing_.OpenBook;
  }
  if (!book) return;
  Favorites->AddFavorite(book->BookName(), book->BookUrl(), book->BookAuthor);
  SaveFavorites();
}

void TMainForm::ta_DelFavoritesExecute() {
  int n = SelectedRow(tv_Favorites_List);
  if (n < 0) return;
  const int before = Favorites->FBooks->Count();
  Favorites->DeleteFavorite(n);
  SaveFavorites();
  // The favourites shown as books lose it at once, and no index points past it.
  if (Favorites->FBooks->Count() < before) Apply(browsing_.FavouriteDeleted(Favorites->FBooks, n));
}

void TMainForm::tv_Favorites_ListDblClick() {
  const int n = SelectedRow(tv_Favorites_List);
  if (n >= 0) Apply(browsing_.OpenFavourite(Favorites->FBooks, n));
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
  // OpenFromHistory is given the index counted from the other end of the tree: with 10 rows, the
  // top row (0) gives 9.
  Apply(browsing_.OpenFromHistory(History->FChapters, tv_History->topLevelItemCount() - n - 1));
}
