#pragma once
// Quillvex's main window: start-up, browsing, navigation, favourites, history,
// tray icon and shutdown.
#include <QLabel>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <vector>

#include "app/qtviews.h"
#include "catalogue/browsing.h"
#include "catalogue/worker.h"
#include "update/updatecheck.h"
#include "userdata/configfile.h"
#include "userdata/favorites.h"
#include "userdata/history.h"
#include "userdata/readinglog.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTextBrowser;
class QTimer;
class QUrl;
class QToolBox;
class QToolButton;
class TMainSink;
class TFavoritesPanel;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // What the window asks the user; tests answer it.
  struct Questions {
    std::function<bool()> ConfirmExit;                 // "您确定退出Quillvex?"
    std::function<void(const QString&)> ShowError;     // the platform's error box
    std::function<void(const std::string&)> OpenUrl;   // the default browser
    std::function<void()> OpenViewer;                  // ShowCartoonView
    IUpdateUi* UpdateUi = nullptr;                     // the update prompt
    std::function<bool()> TrayAvailable;               // whether the desktop has a tray
  };

  explicit TMainForm(Questions questions, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Fields.
 private:
  TBrowsing browsing_;

 public:
  bool FHandedOver = false;
  bool FExitRequested = false;
  // The browsing state: what the list shows, the last listing, the location.
  TBrowsing& Browsing() { return browsing_; }
  const int& FForwardIndex;  // the book "前进" opens again; -1 none

  // Shared objects.
  std::unique_ptr<TConfigFile> Config;
  std::unique_ptr<TMyCartoonThread> CartoonThread;
  std::unique_ptr<TCTFavoritesList> Favorites;
  std::unique_ptr<TCTHistory> History;
  // What the viewer reads goes into the history through it.
  std::unique_ptr<THistoryLog> ReadingLog;
  // The favourites' new chapters and backup (app/favoritespanel.*).
  std::unique_ptr<TFavoritesPanel> FavoritesPanel;

  // Controls.
  QWidget* pl_Top;
  QToolButton *btn_Quillvex, *btn_Flash, *btn_Game, *btn_Workbook, *btn_Head, *btn_Set;
  QTabWidget* pgc_Work;
  QWidget* pl_Index;
  std::vector<QLabel*> Letters;
  QRadioButton *rb_Name, *rb_Author;
  QLineEdit* edt_Sourch;
  QPushButton *btn_Sourch, *btn_Return;
  QStackedWidget* pgc_Welcome;
  QTextBrowser* wb_Welcome;
  QLabel* ts_Building;
  QToolBox* gb_MyBox;
  QTreeWidget *tv_History, *tv_Favorites_List;
  QPushButton *btn_Back, *btn_Forward, *btn_Refresh;
  QLabel* lbl_CurPos;
  QLabel* lbl_Failure;  // under the location: what failed, until a request succeeds
  QTreeWidget* lv_BooksList;
  QLabel* lbl_Empty;  // in the list's place: a listing that found nothing
  class QSplitter* spl_Browse;  // the side panel beside the list, its width the reader's
  QWidget* pnl_Page;
  QPushButton *btn_First, *btn_Pior, *btn_Next, *btn_Last;
  QComboBox* cb_BooksList;
  QLabel* Animator1;
  QSystemTrayIcon* Tray_UserIcon;
  QMenu* pm_Start;  // the tray icon's menu
  QMenu* pm_Set;    // the same commands in the window: the "设置" button's and the top bar's menu
  // The context menus of the list view and of the two trees, each filled when it
  // opens (app/contextmenus.cpp).
  QMenu* PopupMenu1;
  QMenu *pm_Favorites, *pm_History;
  QAction *ta_OpenRow, *ta_AddFavorites, *ta_CopyRowAddress;
  QAction *ta_OpenFavorite, *ta_DelFavorites, *ta_CopyFavoriteAddress;
  QAction *ta_ReadHistory, *ta_DelHistory, *ta_CopyHistoryAddress;
  QAction *ta_Show_Main, *ta_Set, *ta_Update, *ta_About, *ta_Exit;
  QTimer* Timer1;
  class TDownloadPanel* pnl_Downloads = nullptr;  // the side panel's "下载" page

  // Start-up, tray and shutdown.
  void FormCreate();
  void FormShow();
  void ta_ExitExecute();
  void ta_Show_MainExecute();
  void ta_SetExecute();
  void ta_AboutExecute();
  void ta_UpdateExecute();
  void btn_QuillvexClick();
  void btn_FlashClick();
  void Timer1Timer();
  void OpenOutside(const char* key, const char* def);
  // Closing minimises only to a tray icon that is shown: elsewhere the window
  // could not be found again.
  bool ClosesToTray() const;

  // Browsing.
  void ta_GetBooksListByUpdateExecute();
  void ta_GetBooksListByLetterExecute(QLabel* sender);
  void ta_GetBooksListBySourchExecute();
  void btn_FirstClick();
  void btn_PiorClick();
  void btn_NextClick();
  void btn_LastClick();
  void cb_BooksListSelEndOk(int index);
  // The page bar usable as the listing shown allows: the page box only for a
  // listing of several pages, "上一页"/"下一页" only where there is one.
  void UpdatePaging();
  void rb_NameClick();
  void rb_AuthorClick();
  void edt_SourchClick();
  void edt_SourchExit();
  void lv_BooksListDblClick();
  void btn_BackClick();
  void btn_ForwardClick();
  void btn_RefreshClick();
  // Fill each menu with the commands that apply to the selection; an empty
  // menu is not shown.
  void PopupMenu1Popup();
  void pm_FavoritesPopup();
  void pm_HistoryPopup();
  // The address of a view's selected row ("复制地址"); empty when none is selected.
  std::string RowAddress(QTreeWidget* view) const;
  void CopyAddress(QTreeWidget* view);
  // The row the commands act on: the selected one, -1 when none is.
  static int SelectedRow(QTreeWidget* view);
  void ta_AddFavoritesExecute();
  void ta_DelFavoritesExecute();
  void tv_Favorites_ListDblClick();
  void ta_DelHistoryExecute();
  void tv_HistoryDblClick();

  // The level the list view shows (books, chapters, or reading).
  TJobKind JobKind() const;
  // Whether the window waits for the results of worker request `request`.
  bool Awaits(unsigned long request) const { return request == awaited_request_; }
  // The rows of the listing or chapters it waits for have come: they are shown,
  // and a refreshed listing takes the place of the one shown so far.
  void RowsArrived(const TRowsSnapshot& rows);
  // The request it waits for failed with the worker's `message`: said under the
  // location, and the rows and the location made to agree.
  void JobFailed(const std::string& message);
  // Called by the viewer when it closes.
  void ViewerClosed();
  TListViewRows& Rows() { return rows_; }

  // The welcome page: being fetched, shown, or its failure shown with a link
  // that fetches it again (so does coming back to its tab).
  enum TWelcome { wlLoading, wlShown, wlFailed };
  TWelcome WelcomeState() const { return welcome_state_; }
  void wb_WelcomeAnchorClicked(const QUrl& url);
  // The address the welcome page was loaded from; its relative links resolve against it.
  QUrl WelcomeAddress() const;
  // A link of the welcome page: a book of the site opens in the list, anything
  // else in the desktop's browser.
  void OpenWelcomeLink(const QUrl& link);

  // The window's size, place, maximised state and the side panel's width, as
  // kept in "Config.ini" (restored at start, kept when the window closes).
  void RestoreWindowPlace();
  void KeepWindowPlace();
  void PlaceSidePanel();

  // The update session runs on a thread of its own (started when the window
  // shows, and by "检查版本更新"); the window never waits for it.
  bool UpdateCheckRunning() const { return update_running_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TFavoritesPanel;
  void BuildLayout();
  void BuildContextMenus();
  // The "下载" page and the chapters list's download commands, and the queue
  // started with the worker reading downloaded chapters offline
  // (mainform_downloads.cpp).
  void AddDownloads();
  void StartDownloads(const std::string& site_root);
  // Before the window: a Patchmule applying an update, a failed update told;
  // false when Quillvex must end.
  bool RunUpdateCheck();
  IUpdateUi& UpdateUi();
  // Starts the download session; `tell`: the user asked, and is told how it ended.
  void StartUpdateCheck(bool tell);
  void UpdateCheckEnded(const TUpdateResult& result);
  // Asks about the updates waiting, unless the reader is in the viewer (then
  // when it closes); on yes Patchmule takes over and the program ends.
  void AskWaitingUpdate();
  void BuildTray();
  // Carries out what a browsing operation answered: the worker request, what to
  // show from memory, the animation, the page bar and the location.
  void Apply(const TBrowseStep& step);
  // Waits for worker request `request` (0: for none), the listing filling `books`.
  void Await(unsigned long request, std::shared_ptr<TCTBooksList> books = nullptr);
  // The location line and the failure under it, as the browsing state has them.
  void ShowLocation();
  // What the list's place shows: the rows, or the line saying a listing found
  // nothing; the letter listed marked.
  void ShowListState();
  // "后退", "前进" and "刷新" from the keyboard and the mouse's side buttons.
  void BuildNavigationKeys();
  // The tool tip of a row of a tree: its whole name and its address.
  bool ShowRowToolTip(QTreeWidget* view, class QHelpEvent* event);
  void LoadWelcomePage();
  void WelcomeFailed(const QString& reason);
  void WelcomeTooLarge(const QString& url);
  std::string FavoritesFile() const;
  void SaveFavorites();
  void SaveHistory();
  std::string HistoryFile() const;

  Questions questions_;
  TListViewRows rows_;
  TComboEntries entries_;
  std::unique_ptr<TTreeNodes> history_nodes_, favorites_nodes_;
  std::shared_ptr<class TUiChannel> channel_;  // the worker's and loaders' way back
  std::shared_ptr<TMainSink> sink_;
  unsigned long awaited_request_ = 0;  // the worker request whose results are shown; 0 none
  std::shared_ptr<TCTBooksList> awaited_books_;  // the list the awaited listing fills
  std::thread welcome_;                // fetches the welcome page; stopped and joined on destruction
  std::shared_ptr<class TAbortSignal> welcome_stop_;
  TWelcome welcome_state_ = wlLoading;
  QString welcome_url_;  // a page too large to show: its link opens it in the browser
  bool shown_once_ = false;
  int side_panel_width_ = 185;  // the side panel's width until the splitter has its size; 0 then
  std::unique_ptr<IUpdateUi> box_ui_;  // the program's own update windows
  std::thread update_thread_;          // the download session; stopped and joined on destruction
  std::shared_ptr<std::atomic<bool>> update_stop_;
  bool update_running_ = false;
  bool update_tell_ = false;       // the user asked: the outcome is told
  bool update_question_ = false;   // updates wait for the question
  bool viewer_open_ = false;
};
