#pragma once
// The favourites tree's news: the check for new chapters (at start once the
// first listing has come, every "FavoritesCheckMinutes", and by "检查更新"),
// the line above the tree ("N本收藏有更新", "正在检查收藏 k/n", what a round
// could not check), the tree's captions ("<书名> (新N话)" in bold), the new
// chapters marked when such a favourite is opened, and the backup of the
// favourites and the history ("导出收藏和历史…", "导入收藏和历史…").
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "userdata/chaptermarks.h"
#include "userdata/favcheck.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class TMainForm;
class TUiChannel;

class TFavoritesPanel : public QObject {
  Q_OBJECT
 public:
  // Puts the lines above the favourites tree and the commands into its menu.
  explicit TFavoritesPanel(TMainForm& form);
  ~TFavoritesPanel() override;  // a round in progress stops at once

  QLabel* lbl_FavoritesNews;   // "N本收藏有更新", while any has new chapters
  QLabel* lbl_FavoritesCheck;  // a round's progress, then what it could not check
  QAction *ta_CheckFavorites, *ta_ExportFavorites, *ta_ImportFavorites;
  // The tree's menu ends with the three: they act on the whole tree, so they
  // are there also when no favourite is selected.
  void AddMenuActions(QMenu* menu);
  QTimer* tmr_FavoritesCheck;
  // The file to export to (`save`) or import from; empty when the user cancels.
  // A file dialog unless a test answers.
  std::function<QString(bool save)> ChooseFile;

  // The window's hook: the answer it waited for came (`arrived`) or failed.
  // The first one starts the round of the start; a book's chapters that come
  // mark the new ones, and the book's new mark goes.
  void Answered(bool arrived);

  void ta_CheckFavoritesExecute();
  void ta_ExportFavoritesExecute();
  void ta_ImportFavoritesExecute();
  bool Checking() const;
  // The tree's captions and the line above it, as the marks are.
  void ShowNews();

 private:
  class Sink;
  void Progress(int done, int total);
  void BookChecked(const TCheckedBook& book);
  void RoundEnded(const TRoundEnd& end);
  void MarkOpenedChapters();

  TMainForm& form_;
  std::shared_ptr<TUiChannel> channel_;
  std::unique_ptr<TFavoritesChecker> checker_;
  bool started_ = false;  // the round at start has been asked for
  bool changed_ = false;  // a round changed marks that are not saved yet
  std::vector<TFavoriteTarget> round_;  // the books of the round in progress
  std::vector<std::string> failures_;  // of the round in progress, for the line
};
