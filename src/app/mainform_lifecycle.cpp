// The main window's life cycle: creation and the update check, the welcome page,
// showing, closing and shutdown, the settings and about boxes, outside links.
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <thread>

#include "app/config.h"
#include "app/mainform.h"
#include "app/mainsink.h"
#include "app/updatewindows.h"
#include "http/abortsignal.h"
#include "ui/uichannel.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "userdata/aboutform.h"
#include "userdata/setform.h"

TMainForm::TMainForm(Questions questions, QWidget* parent)
    : QMainWindow(parent),
      FForwardIndex(browsing_.ForwardIndex),
      questions_(std::move(questions)),
      rows_(nullptr),
      entries_(nullptr) {
  BuildLayout();
  rows_ = TListViewRows(lv_BooksList);
  entries_ = TComboEntries(cb_BooksList);
  BuildTray();
  if (!questions_.ConfirmExit)
    questions_.ConfirmExit = [this] {
      return QMessageBox::question(this, "Quillvex", QString::fromUtf16(u"您确定退出Quillvex?"),
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
  if (!questions_.ShowError)
    questions_.ShowError = [this](const QString& m) { QMessageBox::critical(this, "Quillvex", m); };
  if (!questions_.TrayAvailable) questions_.TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  FormCreate();
}

TMainForm::~TMainForm() {
  // FormDestroy: the worker stops (its destructor requests termination, wakes it
  // and waits) before the views it fills go away.
  if (channel_) channel_->Close();
  if (!FHandedOver && CartoonThread) CartoonThread->SetMainSink(nullptr);
  CartoonThread.reset();
  if (welcome_stop_) welcome_stop_->Raise();
  if (welcome_.joinable()) welcome_.join();
}

std::string TMainForm::FavoritesFile() const { return platform::InProgramFolder("MyFavorites.xml"); }
std::string TMainForm::HistoryFile() const { return platform::InProgramFolder("MyHistory.xml"); }

void TMainForm::FormCreate() {
  FHandedOver = false;
  Config = std::make_unique<TConfigFile>();
  // The update check first: it may hand over to Patchmule.
  if (!RunUpdateCheck()) {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return;
  }
  raise();
  CleanUpdateLeftovers();
  Config->SetTrayIconVisible = [this](bool v) { Tray_UserIcon->setVisible(v && questions_.TrayAvailable()); };
  Config->ClearHotKeys = [] {};
  Config->LoadConfig("config.ini");
  FExitRequested = false;

  for (int i = 0; i < 26; ++i) {
    auto* label = new QLabel(QString(QChar('A' + i)), pl_Index);
    label->setObjectName(QString("lbl_Letter%1").arg(QChar('A' + i)));
    QFont f("Arial");
    f.setPointSize(10);
    f.setBold(true);
    f.setUnderline(true);
    label->setFont(f);
    label->setStyleSheet("color: palette(mid);");
    label->setCursor(Qt::PointingHandCursor);
    label->move(16 + 30 * i, 8);
    label->installEventFilter(this);
    Letters.push_back(label);
  }
  for (QPushButton* b : {btn_First, btn_Pior, btn_Next, btn_Last, btn_Back, btn_Forward, btn_Refresh})
    b->setToolTipDuration(-1);

  pgc_Work->setCurrentIndex(0);
  pgc_Welcome->setCurrentWidget(wb_Welcome);
  const std::string site = Config->Address("SiteRoot", kDefaultSiteRoot);
  CartoonThread = std::make_unique<TMyCartoonThread>(site);
  CartoonThread->SetPictureCache(
      std::make_shared<TPictureCache>(TPictureCache::DefaultFolder(), TPictureCache::MegaBytes(Config->FPictureCacheMB)));
  CartoonThread->SetPrefetch(Config->FPrefetchPages, Config->FPrefetchConnections);
  StartDownloads(site);
  channel_ = std::make_shared<TUiChannel>(this);
  sink_ = std::make_shared<TMainSink>(this, channel_);
  CartoonThread->SetMainSink(sink_);
  LoadWelcomePage();

  history_nodes_ = std::make_unique<TTreeNodes>(tv_History);
  favorites_nodes_ = std::make_unique<TTreeNodes>(tv_Favorites_List);
  Favorites = std::make_unique<TCTFavoritesList>(favorites_nodes_.get());
  Favorites->FBooks->Stored = true;  // the worker refuses to list books into it
  History = std::make_unique<TCTHistory>(history_nodes_.get());
  ReadingLog = std::make_unique<THistoryLog>(*History, HistoryFile(),
                                             [this](const std::string& m) { questions_.ShowError(FromGbk(m)); });
  // Each store loads on its own: a damaged favourites file must not leave the
  // history unloaded, or the next save would replace it with a single entry.
  auto load = [this](auto& store, const std::string& file) {
    try {
      store.LoadFromXml(file);
    } catch (const std::exception& e) {
      questions_.ShowError(FromGbk(e.what()));
    }
  };
  load(*Favorites, FavoritesFile());
  load(*History, HistoryFile());
}

void TMainForm::LoadWelcomePage() {
  // Fetched with the page client on a thread the window owns (stopped and joined
  // when the window goes); the page, or why it could not be had, is handed to
  // the browser control on the user-interface thread. A load starts again only
  // after the last one failed, so the join below waits for nothing.
  if (welcome_.joinable()) welcome_.join();
  std::string url = Config->Address("WelcomeUrl", kDefaultWelcomeUrl);
  if (url.empty()) url = CartoonThread->Site.SiteRoot() + "/";
  welcome_state_ = wlLoading;
  wb_Welcome->setHtml(QString::fromUtf16(u"<p>欢迎页面加载中……</p>"));
  welcome_stop_ = std::make_shared<TAbortSignal>();
  welcome_ = std::thread([this, url, channel = channel_, stop = welcome_stop_] {
    std::string html, reason;
    try {
      THttpGet get;
      get.SetAbortSignal(stop);
      get.RecvTimeout = 10;
      THtmlParse page;
      std::string final_address;
      if (get.Get(url, page, "utf-8", final_address)) html = page.Text();
    } catch (const std::exception& e) {
      reason = FailureReason(e.what());
    } catch (...) {
    }
    if (stop->Raised()) return;  // the window is going
    QString text = FromGbk(html), why = FromGbk(reason);
    // Posts reach the window only while it lives (the channel is cut before it goes).
    channel->Post([this, text, why] {
      if (text.trimmed().isEmpty()) {
        WelcomeFailed(why);
        return;
      }
      welcome_state_ = wlShown;
      wb_Welcome->setHtml(text);
    });
  });
}

void TMainForm::WelcomeFailed(const QString& reason) {
  // On the page itself, with a link that loads it again.
  welcome_state_ = wlFailed;
  QString line = QString::fromUtf16(u"欢迎页面加载失败");
  if (!reason.isEmpty()) line += QString::fromUtf16(u"：") + reason.toHtmlEscaped();
  wb_Welcome->setHtml(QString::fromUtf16(u"<p style=\"color: rgb(178, 34, 34);\">%1</p>"
                                         u"<p><a href=\"quillvex:reload\">重新加载</a></p>")
                          .arg(line));
}

void TMainForm::wb_WelcomeAnchorClicked(const QUrl& url) {
  if (url.toString() == "quillvex:reload" && welcome_state_ != wlLoading) LoadWelcomePage();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

void TMainForm::FormShow() {
  if (FHandedOver) return;
  Animator1->hide();
  ta_GetBooksListByUpdateExecute();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FHandedOver) {
    event->accept();
    return;
  }
  if (!FExitRequested && Config->FCloseMinTask && ClosesToTray()) {
    showMinimized();
    event->ignore();
    return;
  }
  if (Config->FCloseInfo && !questions_.ConfirmExit()) {
    FExitRequested = false;
    event->ignore();
    return;
  }
  event->accept();
  qApp->quit();
}

bool TMainForm::ClosesToTray() const { return Tray_UserIcon->isVisible() && questions_.TrayAvailable(); }

void TMainForm::ta_ExitExecute() {
  FExitRequested = true;
  close();
}

void TMainForm::ta_Show_MainExecute() {
  // Back from the tray or the task bar as it was: a maximised window stays so.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void TMainForm::ta_SetExecute() {
  std::shared_ptr<TPictureCache> cache = CartoonThread->PictureCache();
  ShowSetForm(*Config, this, [cache] {
    return !cache || cache->Clear();
  });
  // The settings as they are now (unchanged when the dialog was cancelled).
  if (cache) cache->SetCapacity(TPictureCache::MegaBytes(Config->FPictureCacheMB));
  CartoonThread->SetPrefetch(Config->FPrefetchPages, Config->FPrefetchConnections);
}

void TMainForm::ta_AboutExecute() {
  TAboutForm about(this);
  about.exec();
}

bool TMainForm::RunUpdateCheck() {
  // The prompt "当前存在新版程序，是否更新？" titled "提示", the browser for the home
  // page, the window shown while Patchmule installs, and a failed update's message.
  struct BoxUi : IUpdateUi {
    TMainForm* form;
    bool AskUpdate() override {
      return QMessageBox::information(form, QString::fromUtf16(u"提示"),
                                      QString::fromUtf16(u"当前存在新版程序，是否更新？"),
                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void OpenUrl(const std::string& a) override { form->OpenOutside(nullptr, a.c_str()); }
    bool WaitForUpdater(const std::function<bool()>& finished) override { return WaitForUpdaterWindow(form, finished); }
    void ShowUpdateFailed(const std::string& message) override { ShowUpdateFailedBox(form, message); }
  } box_ui;
  box_ui.form = this;
  IUpdateUi& ui = questions_.UpdateUi ? *questions_.UpdateUi : box_ui;
  if (CheckForUpdate(ui, Config->Address("HomeUrl", kDefaultHomeUrl))) return true;
  FHandedOver = true;
  return false;
}

void TMainForm::ta_UpdateExecute() {
  if (!RunUpdateCheck()) qApp->quit();
}

void TMainForm::btn_QuillvexClick() {
  ta_GetBooksListByUpdateExecute();
  pgc_Work->setCurrentIndex(1);
}

void TMainForm::btn_FlashClick() {
  pgc_Work->setCurrentIndex(0);
  pgc_Welcome->setCurrentWidget(ts_Building);
  Timer1->start();
}

void TMainForm::Timer1Timer() {
  pgc_Welcome->setCurrentWidget(wb_Welcome);
  Timer1->stop();
}

void TMainForm::OpenOutside(const char* key, const char* def) {
  std::string url = key ? Config->Address(key, def) : def;
  if (url.empty()) return;
  if (questions_.OpenUrl) {
    questions_.OpenUrl(url);
    return;
  }
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
