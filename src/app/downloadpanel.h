#pragma once
// The "下载" page of the main window's side panel: the download queue with each
// chapter's progress, and pause, resume, cancel and retry for the chapter
// selected. It owns the queue (and so its thread). It also gives the chapters
// list its "下载" and "下载全部" and marks the chapters already downloaded there.
#include <QWidget>
#include <functional>
#include <memory>

#include "downloads/downloadqueue.h"

class QMenu;
class QPushButton;
class QTreeWidget;
class TCTBookItem;

class TDownloadPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TDownloadPanel(QWidget* parent = nullptr);
  ~TDownloadPanel() override;

  // Loads the queue from the program folder and starts it on the site at `site_root`.
  void Start(const std::string& site_root);
  // The chapters list the download commands act on (several rows may be
  // selected); `open_book` answers the book whose chapters the list shows, none
  // while it shows something else. Downloaded chapters are marked in `list`
  // whenever its rows change.
  void AddChapterCommands(QTreeWidget* list, std::function<std::shared_ptr<TCTBookItem>()> open_book);
  // "下载" (the selected chapters) and "下载全部" at the end of the list's menu,
  // when the list shows a book's chapters.
  void AddMenuActions(QMenu* menu);

  downloads::TDownloadQueue* Queue() { return queue_.get(); }
  downloads::TDownloadIndex* Index() { return index_.get(); }
  // The shared index of finished downloads, for the worker's offline reading.
  std::shared_ptr<downloads::TDownloadIndex> SharedIndex() const { return index_; }

  QTreeWidget* lv_Downloads;
  QPushButton *btn_DownPause, *btn_DownResume, *btn_DownCancel, *btn_DownRetry;
  QAction *ta_Download, *ta_DownloadAll;

  // The commands, as the menu and the buttons run them.
  void ta_DownloadExecute();
  void ta_DownloadAllExecute();
  void btn_DownPauseClick();
  void btn_DownResumeClick();
  void btn_DownCancelClick();
  void btn_DownRetryClick();

 private:
  void ShowQueue();       // the queue's rows as they are now
  void MarkDownloaded();  // the chapters list's rows of downloaded chapters
  int SelectedId() const;
  void AddChapters(bool all);

  std::unique_ptr<downloads::TDownloadQueue> queue_;
  std::shared_ptr<downloads::TDownloadIndex> index_;
  QTreeWidget* chapters_ = nullptr;
  std::function<std::shared_ptr<TCTBookItem>()> open_book_;
  bool refresh_posted_ = false;
  bool mark_posted_ = false;
};
