#pragma once
// Quillvex's main window: start-up, browsing, navigation, favourites, history,
// tray icon and shutdown.
#include <QLabel>
#include <QMainWindow>
#include <QSystemTrayIcon>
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
  QWidget* pnl_Page;
  QPushButton *btn_First, *btn_Pior, *btn_Next, *btn_Last;
  QComboBox* cb_BooksList;
  QLabel* Animator1;
  QSystemTrayIcon* Tray_UserIcon;
  QMenu* pm_Start;  // the tray icon's menu
  QMenu* pm_Set;    // the same commands in the window: the "设置" button's and the top bar's menu
  QMenu* PopupMenu1;
  QMenu *pm_Favorites, *pm_History;  // the trees' menus
  QAction *ta_DelFavorites, *ta_DelHistory;
  QAction *ta_AddFavorites, *ta_Show_Main, *ta_Set, *ta_Update, *ta_About, *ta_Exit;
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
  void rb_NameClick();
  void rb_AuthorClick();
  void edt_SourchClick();
  void edt_SourchExit();
  void lv_BooksListDblClick();
  void btn_BackClick();
  void btn_ForwardClick();
  void btn_RefreshClick();
  void PopupMenu1Popup();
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

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  // The "下载" page and the chapters list's download commands, and the queue
  // started with the worker reading downloaded chapters offline
  // (mainform_downloads.cpp).
  void AddDownloads();
  void StartDownloads(const std::string& site_root);
  // The update check with its prompt; false when Patchmule took over.
  bool RunUpdateCheck();
  void BuildTray();
  // Carries out what a browsing operation answered: the worker request, what to
  // show from memory, the animation, the page bar and the location.
  void Apply(const TBrowseStep& step);
  // Waits for worker request `request` (0: for none), the listing filling `books`.
  void Await(unsigned long request, std::shared_ptr<TCTBooksList> books = nullptr);
  // The location line and the failure under it, as the browsing state has them.
  void ShowLocation();
  void LoadWelcomePage();
  void WelcomeFailed(const QString& reason);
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
  bool shown_once_ = false;
};
