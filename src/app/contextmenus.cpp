// The context menus of the list view and the two trees. Each menu is filled
// when it opens, in one function per tree, with the commands that apply where it
// opens: the row under the pointer becomes the selection they act on, a click
// below the rows clears it. A menu with nothing to offer does not open (an
// empty menu would take the next click without being seen).
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include "app/downloadpanel.h"
#include "app/favoritespanel.h"
#include "app/mainform.h"
#include "catalogue/shared.h"

int TMainForm::SelectedRow(QTreeWidget* view) {
  // The current item stays when a click below the rows takes the highlight
  // away: only a row the reader sees selected is acted on.
  QTreeWidgetItem* item = view->currentItem();
  return item && item->isSelected() ? view->indexOfTopLevelItem(item) : -1;
}

void TMainForm::BuildContextMenus() {
  auto action = [this](const char16_t* text, void (TMainForm::*run)()) {
    auto* a = new QAction(QString::fromUtf16(text), this);
    connect(a, &QAction::triggered, this, run);
    return a;
  };
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  ta_OpenRow = action(u"打开", &TMainForm::lv_BooksListDblClick);
  ta_AddFavorites = action(u"添加收藏", &TMainForm::ta_AddFavoritesExecute);
  ta_CopyRowAddress = new QAction(QString::fromUtf16(u"复制地址"), this);
  connect(ta_CopyRowAddress, &QAction::triggered, this, [this] { CopyAddress(lv_BooksList); });

  pm_Favorites = new QMenu(this);
  pm_Favorites->setObjectName("pm_Favorites");
  ta_OpenFavorite = action(u"打开", &TMainForm::tv_Favorites_ListDblClick);
  ta_DelFavorites = action(u"删除收藏", &TMainForm::ta_DelFavoritesExecute);
  ta_CopyFavoriteAddress = new QAction(QString::fromUtf16(u"复制地址"), this);
  connect(ta_CopyFavoriteAddress, &QAction::triggered, this, [this] { CopyAddress(tv_Favorites_List); });

  pm_History = new QMenu(this);
  pm_History->setObjectName("pm_History");
  ta_ReadHistory = action(u"阅读", &TMainForm::tv_HistoryDblClick);
  ta_DelHistory = action(u"删除最新浏览", &TMainForm::ta_DelHistoryExecute);
  ta_CopyHistoryAddress = new QAction(QString::fromUtf16(u"复制地址"), this);
  connect(ta_CopyHistoryAddress, &QAction::triggered, this, [this] { CopyAddress(tv_History); });

  const struct {
    QTreeWidget* view;
    QMenu* menu;
    void (TMainForm::*fill)();
  } menus[] = {{lv_BooksList, PopupMenu1, &TMainForm::PopupMenu1Popup},
               {tv_Favorites_List, pm_Favorites, &TMainForm::pm_FavoritesPopup},
               {tv_History, pm_History, &TMainForm::pm_HistoryPopup}};
  for (const auto& m : menus) {
    m.view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m.view, &QWidget::customContextMenuRequested, this, [this, m](const QPoint& at) {
      // The row under the pointer is the one the commands act on; none below the
      // rows. A click on a row of a selection of several keeps them all (the
      // chapters' "下载" takes every selected one).
      if (QTreeWidgetItem* item = m.view->itemAt(at)) {
        if (item->isSelected())
          m.view->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        else
          m.view->setCurrentItem(item);
      } else {
        m.view->clearSelection();
      }
      (this->*m.fill)();
      if (!m.menu->isEmpty()) m.menu->popup(m.view->viewport()->mapToGlobal(at));
    });
  }
}

void TMainForm::PopupMenu1Popup() {
  PopupMenu1->clear();
  if (FHandedOver) return;
  const bool row = SelectedRow(lv_BooksList) >= 0;
  if (JobKind() == jkListing) {
    if (!row) return;
    ta_OpenRow->setText(QString::fromUtf16(u"打开"));
    PopupMenu1->addAction(ta_OpenRow);
    PopupMenu1->setDefaultAction(ta_OpenRow);
    PopupMenu1->addAction(ta_AddFavorites);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ta_CopyRowAddress);
  } else if (JobKind() == jkChapters) {
    // The chapters' own commands, then the book they belong to.
    if (row) {
      ta_OpenRow->setText(QString::fromUtf16(u"阅读"));
      PopupMenu1->addAction(ta_OpenRow);
      PopupMenu1->setDefaultAction(ta_OpenRow);
      PopupMenu1->addAction(ta_CopyRowAddress);
      PopupMenu1->addSeparator();
    }
    if (browsing_.OpenBook) PopupMenu1->addAction(ta_AddFavorites);
    if (pnl_Downloads) pnl_Downloads->AddMenuActions(PopupMenu1);
  }
}

void TMainForm::pm_FavoritesPopup() {
  pm_Favorites->clear();
  if (FHandedOver) return;
  if (SelectedRow(tv_Favorites_List) >= 0) {
    pm_Favorites->addAction(ta_OpenFavorite);
    pm_Favorites->setDefaultAction(ta_OpenFavorite);
    pm_Favorites->addAction(ta_DelFavorites);
    pm_Favorites->addSeparator();
    pm_Favorites->addAction(ta_CopyFavoriteAddress);
  }
  if (FavoritesPanel) FavoritesPanel->AddMenuActions(pm_Favorites);
}

void TMainForm::pm_HistoryPopup() {
  pm_History->clear();
  if (FHandedOver || SelectedRow(tv_History) < 0) return;
  pm_History->addAction(ta_ReadHistory);
  pm_History->setDefaultAction(ta_ReadHistory);
  pm_History->addAction(ta_DelHistory);
  pm_History->addSeparator();
  pm_History->addAction(ta_CopyHistoryAddress);
}

std::string TMainForm::RowAddress(QTreeWidget* view) const {
  const int row = SelectedRow(view);
  if (row < 0) return {};
  if (view == tv_Favorites_List) {
    auto book = Favorites->FBooks->Items(row);
    return book ? book->BookUrl() : std::string();
  }
  if (view == tv_History) {
    auto entry = History->FChapters->Items(tv_History->topLevelItemCount() - row - 1);
    return entry ? entry->ChaptersUrl() : std::string();
  }
  if (JobKind() == jkListing) {
    auto book = CurrentBooksList()->Items(row);
    return book ? book->BookUrl() : std::string();
  }
  auto chapters = browsing_.OpenBook ? browsing_.OpenBook->Chapters() : nullptr;
  auto chapter = chapters ? chapters->Items(row) : nullptr;
  return chapter ? chapter->ChaptersUrl() : std::string();
}

void TMainForm::CopyAddress(QTreeWidget* view) {
  const std::string address = RowAddress(view);
  if (!address.empty()) QGuiApplication::clipboard()->setText(FromGbk(address));
}

bool TMainForm::ShowRowToolTip(QTreeWidget* view, QHelpEvent* event) {
  if (!Favorites || !History) return false;  // handed over: no stores
  QTreeWidgetItem* item = view->itemAt(event->pos());
  const int row = item ? view->indexOfTopLevelItem(item) : -1;
  QString tip;
  if (view == tv_Favorites_List) {
    if (auto book = Favorites->FBooks->Items(row))
      tip = FromGbk(book->BookName()) + '\n' + FromGbk(book->BookUrl());
  } else if (auto entry = History->FChapters->Items(view->topLevelItemCount() - row - 1); row >= 0 && entry) {
    tip = FromGbk(entry->ChaptersName()) + '\n' + FromGbk(entry->ChaptersUrl());
    if (!entry->BookName.empty()) tip = FromGbk(entry->BookName) + ' ' + tip;
  }
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(event->globalPos(), tip, view->viewport(), view->visualItemRect(item));
  }
  return true;
}
