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
#include <QPointer>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <thread>
#include <utility>

#include "app/config.h"
#include "app/favoritespanel.h"
#include "app/mainform.h"
#include "app/mainsink.h"
#include "app/messagebox.h"
#include "app/updatewindows.h"
#include "common/log.h"
#include "http/abortsignal.h"
#include "ui/uichannel.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "userdata/aboutform.h"
#include "userdata/setform.h"

namespace {

// The prompt "当前存在新版程序，是否更新？" titled "提示", the browser for the home
// page, the window shown while Patchmule installs, and the messages.
class TBoxUpdateUi : public IUpdateUi {
 public:
  explicit TBoxUpdateUi(TMainForm* form) : form_(form) {}
  bool AskUpdate() override {
    return QMessageBox::information(form_, QString::fromUtf16(u"提示"),
                                    QString::fromUtf16(u"当前存在新版程序，是否更新？"),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  void OpenUrl(const std::string& a) override { form_->OpenOutside(nullptr, a.c_str()); }
  bool WaitForUpdater(const std::function<bool()>& finished) override { return WaitForUpdaterWindow(form_, finished); }
  void ShowUpdateFailed(const std::string& message) override { ShowUpdateFailedBox(form_, message); }
  void ShowUpdateResult(const std::string& message) override { ShowUpdateResultBox(form_, message); }

 private:
  TMainForm* form_;
};

}  // namespace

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
  box_ui_ = std::make_unique<TBoxUpdateUi>(this);
  // The question about waiting updates is not asked over the viewer: it waits
  // until the reader closes it.
  if (questions_.OpenViewer)
    questions_.OpenViewer = [this, open = std::move(questions_.OpenViewer)] {
      viewer_open_ = true;
      open();
      viewer_open_ = false;
      AskWaitingUpdate();
    };
  if (!questions_.ConfirmExit)
    questions_.ConfirmExit = [this] {
      return ShowMessageBox(this, QMessageBox::Question, "Quillvex", QString::fromUtf16(u"您确定退出Quillvex?"),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
  if (!questions_.ShowError)
    questions_.ShowError = [this](const QString& m) { ShowMessageBox(this, QMessageBox::Critical, "Quillvex", m); };
  if (!questions_.TrayAvailable) questions_.TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  FormCreate();
}

TMainForm::~TMainForm() {
  FavoritesPanel.reset();  // its round stops before the stores go
  // FormDestroy: the worker stops (its destructor requests termination, wakes it
  // and waits) before the views it fills go away.
  qApp->removeEventFilter(this);
  if (channel_) channel_->Close();
  if (update_stop_) update_stop_->store(true);  // the session ends within a second
  if (update_thread_.joinable()) update_thread_.join();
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
  // A Patchmule still applying an update first. The download session itself
  // runs when the window shows, and the update leftovers are cleared when it
  // has ended (updates from an earlier start are still offered).
  if (!RunUpdateCheck()) {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return;
  }
  raise();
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
    label->setProperty("letter", true);  // styled by the window: a link, the one listed marked
    label->setCursor(Qt::PointingHandCursor);
    label->move(16 + 30 * i, 8);
    label->installEventFilter(this);
    Letters.push_back(label);
  }
  for (QPushButton* b : {btn_First, btn_Pior, btn_Next, btn_Last, btn_Back, btn_Forward, btn_Refresh})
    b->setToolTipDuration(-1);
  RestoreWindowPlace();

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
  FavoritesPanel = std::make_unique<TFavoritesPanel>(*this);
}

void TMainForm::LoadWelcomePage() {
  // Fetched with the page client on a thread the window owns (stopped and joined
  // when the window goes), where the page is also converted and parsed into a
  // document; the window only takes the finished document. A page over
  // kMaxWelcomeBytes is not shown: a link opens it in the browser instead. A
  // load starts again only after the last one failed, so the join below waits
  // for nothing.
  if (welcome_.joinable()) welcome_.join();
  std::string url = Config->Address("WelcomeUrl", kDefaultWelcomeUrl);
  if (url.empty()) url = CartoonThread->Site.SiteRoot() + "/";
  welcome_state_ = wlLoading;
  wb_Welcome->setHtml(QString::fromUtf16(u"<p>欢迎页面加载中……</p>"));
  welcome_stop_ = std::make_shared<TAbortSignal>();
  const QFont font = wb_Welcome->document()->defaultFont();
  QThread* window_thread = QThread::currentThread();
  welcome_ = std::thread([this, url, font, window_thread, channel = channel_, stop = welcome_stop_] {
    std::string html, reason;
    bool too_large = false;
    try {
      THttpGet get;
      get.SetAbortSignal(stop);
      get.RecvTimeout = 10;
      get.BodyLimit = kMaxWelcomeBytes;
      THtmlParse page;
      std::string final_address;
      try {
        if (get.Get(url, page, "utf-8", final_address)) html = page.Text();
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception&) {
        too_large = get.ErrorCode == kErrTooLarge && !get.Response.HeadTooLarge;
        if (!too_large) throw;
      }
    } catch (const std::exception& e) {
      reason = FailureReason(e.what());
    } catch (...) {
    }
    if (stop->Raised()) return;  // the window is going
    // Deleted on the window's thread even when the post is dropped.
    struct DeleteLater {
      void operator()(QTextDocument* d) const { d->deleteLater(); }
    };
    auto doc = std::make_shared<std::unique_ptr<QTextDocument, DeleteLater>>();
    const QString why = FromGbk(reason);
    if (!too_large) {
      const QString text = FromGbk(html);
      if (!text.trimmed().isEmpty()) {
        doc->reset(new QTextDocument);
        QTextDocument& d = **doc;
        d.setDefaultFont(font);
        // Parsed here; laid out by the browser on the window's thread (the font
        // engines a layout holds belong to the thread that made them).
        d.setHtml(text);
        d.moveToThread(window_thread);
      }
    }
    // Posts reach the window only while it lives (the channel is cut before it goes).
    channel->Post([this, doc, why, too_large, url] {
      if (too_large) {
        WelcomeTooLarge(QString::fromStdString(url));
      } else if (!*doc) {
        WelcomeFailed(why);
      } else {
        welcome_state_ = wlShown;
        // The browser's own document goes with setDocument; a page shown before
        // (ours, parented to the browser) goes here.
        QPointer<QTextDocument> before = wb_Welcome->document();
        QTextDocument* shown = doc->release();
        shown->setParent(wb_Welcome);
        wb_Welcome->setDocument(shown);
        if (before && before != shown && before->parent() == wb_Welcome) before->deleteLater();
      }
    });
  });
}

void TMainForm::WelcomeTooLarge(const QString& url) {
  // Too large to show here: the user's browser opens it.
  welcome_state_ = wlShown;
  welcome_url_ = url;
  wb_Welcome->setHtml(QString::fromUtf16(u"<p><a href=\"%1\">打开最新信息</a></p>").arg(url.toHtmlEscaped()));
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
  if (url.toString() == "quillvex:reload") {
    if (welcome_state_ != wlLoading) LoadWelcomePage();
    return;
  }
  if (!welcome_url_.isEmpty() && url.toString() == welcome_url_) {
    OpenOutside(nullptr, welcome_url_.toStdString().c_str());
    return;
  }
  OpenWelcomeLink(url);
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
  StartUpdateCheck(false);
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
  KeepWindowPlace();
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

IUpdateUi& TMainForm::UpdateUi() { return questions_.UpdateUi ? *questions_.UpdateUi : *box_ui_; }

bool TMainForm::RunUpdateCheck() {
  if (PrepareUpdateCheck(UpdateUi())) return true;
  FHandedOver = true;
  return false;
}

void TMainForm::StartUpdateCheck(bool tell) {
  update_tell_ = update_tell_ || tell;
  if (update_running_ || FHandedOver) return;
  if (update_question_) {  // downloaded already, the question waits for the viewer
    AskWaitingUpdate();
    return;
  }
  if (update_thread_.joinable()) update_thread_.join();  // the last one has ended
  update_running_ = true;
  update_stop_ = std::make_shared<std::atomic<bool>>(false);
  update_thread_ = std::thread([this, channel = channel_, stop = update_stop_] {
    TUpdateResult result = RunUpdateSession(stop);
    // Posts reach the window only while it lives (the channel is cut before it goes).
    channel->Post([this, result] { UpdateCheckEnded(result); });
  });
}

void TMainForm::UpdateCheckEnded(const TUpdateResult& result) {
  update_running_ = false;
  if (FHandedOver) return;
  if (result.Kind == TUpdateResult::urWaiting) {
    update_question_ = true;
    AskWaitingUpdate();
    return;
  }
  if (result.Kind == TUpdateResult::urFailed) WriteLog("检查更新失败：" + result.Message);
  const bool tell = std::exchange(update_tell_, false);
  CleanUpdateLeftovers();
  if (tell) UpdateUi().ShowUpdateResult(result.Message);
}

void TMainForm::AskWaitingUpdate() {
  if (!update_question_ || viewer_open_ || FHandedOver) return;
  update_question_ = false;
  update_tell_ = false;
  if (OfferUpdate(UpdateUi(), Config->Address("HomeUrl", kDefaultHomeUrl))) {
    CleanUpdateLeftovers();  // a declined update is downloaded again next time
    return;
  }
  // Patchmule took over: it ends this program and starts the new one.
  FHandedOver = true;
  qApp->quit();
}

void TMainForm::ta_UpdateExecute() { StartUpdateCheck(true); }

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
