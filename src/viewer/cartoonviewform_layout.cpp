#include "viewer/cartoonviewform.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QGuiApplication>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include "catalogue/shared.h"
#include "catalogue/worker.h"
#include "icons/icons.h"
#include "userdata/configfile.h"
#include "viewer/qtpicture.h"
#include "viewer/viewersink.h"
#include "viewer/workpanel.h"

namespace {

QToolButton* ToolButton(QWidget* parent, const char* name, const char16_t* hint, const char* icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(QString::fromUtf16(hint));
  b->setIcon(icons::Icon(icon));
  b->setIconSize(QSize(21, 21));
  b->setFixedSize(25, 25);
  // Picture buttons are for the mouse: with the focus they would take the arrow
  // keys that turn pages.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

QAction* Checkable(QMenu* menu, const char* name, const char16_t* text, bool checked) {
  QAction* a = menu->addAction(QString::fromUtf16(text));
  a->setObjectName(name);
  a->setCheckable(true);
  a->setChecked(checked);
  return a;
}

}  // namespace

TCartoonViewForm::TCartoonViewForm(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent)
    : QDialog(parent), worker_(worker), config_(config) {
  setObjectName("CartoonViewForm");
  setWindowTitle(QString::fromUtf16(u"漫画浏览器"));
  resize(kViewerOpeningSize);
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  Inform = [this](const QString& text) { QMessageBox::information(this, "Quillvex", text); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnl_Work = new TWorkPanel(this);
  layout->addWidget(pnl_Work, 1);

  pnl_Tools = new QWidget(pnl_Work);
  pnl_Tools->setObjectName("pnl_Tools");
  pnl_Tools->setFixedHeight(28);
  pnl_Tools->setAutoFillBackground(true);
  pnl_Tools->setStyleSheet("#pnl_Tools { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(142,239,105), stop:1 rgb(113,202,100)); }");
  auto* tools = new QHBoxLayout(pnl_Tools);
  tools->setContentsMargins(4, 1, 4, 1);
  btn_First = ToolButton(pnl_Tools, "btn_First", u"首页", "first");
  btn_Pior = ToolButton(pnl_Tools, "btn_Pior", u"上一页", "previous");
  cb_ImageList = new QComboBox(pnl_Tools);
  cb_ImageList->setObjectName("cb_ImageList");
  cb_ImageList->setFixedWidth(68);
  // The page box takes the focus only when clicked, and gives it back after a
  // choice (below); the reading keys work through it all the same.
  cb_ImageList->setFocusPolicy(Qt::ClickFocus);
  cb_ImageList->installEventFilter(this);
  btn_Next = ToolButton(pnl_Tools, "btn_Next", u"下一页", "next");
  btn_Last = ToolButton(pnl_Tools, "btn_Last", u"末页", "last");
  btn_Large = ToolButton(pnl_Tools, "btn_Large", u"放大", "zoom-in");
  btn_Small = ToolButton(pnl_Tools, "btn_Small", u"缩小", "zoom-out");
  btn_Left = ToolButton(pnl_Tools, "btn_Left", u"左旋转", "rotate-left");
  btn_Right = ToolButton(pnl_Tools, "btn_Right", u"右旋转", "rotate-right");
  btn_Refresh = ToolButton(pnl_Tools, "btn_Refresh", u"刷新", "refresh");
  btn_FullScreen = ToolButton(pnl_Tools, "btn_FullScreen", u"全屏", "fullscreen");
  btn_AutoPlay = ToolButton(pnl_Tools, "btn_AutoPlay", u"自动翻页", "autoplay-off");
  btn_Size = ToolButton(pnl_Tools, "btn_Size", u"缩放模式", "size-mode");
  btn_MouseWheel = ToolButton(pnl_Tools, "btn_MouseWheel", u"鼠标滚轮", "wheel-mode");
  btn_MouseClick = ToolButton(pnl_Tools, "btn_MouseClick", u"鼠标点击", "click-mode");
  btn_Image = ToolButton(pnl_Tools, "btn_Image", u"图像设置", "image-settings");
  btn_ReadMode = ToolButton(pnl_Tools, "btn_ReadMode", u"阅读模式", "read-mode");
  // The two buttons whose hint tells their state show it in their picture too.
  icons::FollowHint(btn_FullScreen, {{QString::fromUtf16(u"全屏"), "fullscreen"}, {QString::fromUtf16(u"普通"), "normal"}});
  icons::FollowHint(btn_AutoPlay,
                    {{QString::fromUtf16(u"自动翻页"), "autoplay-off"}, {QString::fromUtf16(u"手动翻页"), "autoplay-on"}});
  for (QWidget* w : std::initializer_list<QWidget*>{btn_First, btn_Pior, cb_ImageList, btn_Next, btn_Last, btn_Large,
                                                     btn_Small, btn_Left, btn_Right, btn_Refresh, btn_FullScreen,
                                                     btn_Size, btn_ReadMode, btn_MouseWheel, btn_MouseClick, btn_Image,
                                                     btn_AutoPlay})
    tools->addWidget(w);
  tools->addStretch();

  auto* pm_Size = new QMenu(this);
  N1 = Checkable(pm_Size, "N1", u"显示全部", false);
  N2 = Checkable(pm_Size, "N2", u"适合宽度", true);
  N3 = Checkable(pm_Size, "N3", u"实际尺寸", false);
  pm_Size->addSeparator();
  N10 = Checkable(pm_Size, "N10", u"放大小图", false);
  btn_Size->setMenu(pm_Size);
  btn_Size->setPopupMode(QToolButton::InstantPopup);
  auto* pm_MouseWheel = new QMenu(this);
  N4 = Checkable(pm_MouseWheel, "N4", u"翻页", false);
  N5 = Checkable(pm_MouseWheel, "N5", u"屏幕内滚屏", true);
  btn_MouseWheel->setMenu(pm_MouseWheel);
  btn_MouseWheel->setPopupMode(QToolButton::InstantPopup);
  auto* pm_MouseClick = new QMenu(this);
  N8 = Checkable(pm_MouseClick, "N8", u"翻页", false);
  N9 = Checkable(pm_MouseClick, "N9", u"拖曳图片", true);
  btn_MouseClick->setMenu(pm_MouseClick);
  btn_MouseClick->setPopupMode(QToolButton::InstantPopup);
  auto* pm_ReadMode = new QMenu(this);
  N12 = Checkable(pm_ReadMode, "N12", u"单页", true);
  N13 = Checkable(pm_ReadMode, "N13", u"双页", false);
  pm_ReadMode->addSeparator();
  N14 = Checkable(pm_ReadMode, "N14", u"从右到左", false);
  N15 = Checkable(pm_ReadMode, "N15", u"双页错开一页", false);
  N12->setShortcut(QKeySequence());
  N13->setShortcut(QKeySequence(Qt::Key_D));
  N14->setShortcut(QKeySequence(Qt::Key_M));
  N15->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_D));
  // The keys are the window's own (RunKey); the menu only shows them.
  for (QAction* a : {N12, N13, N14, N15}) a->setShortcutContext(Qt::WidgetShortcut);
  btn_ReadMode->setMenu(pm_ReadMode);
  btn_ReadMode->setPopupMode(QToolButton::InstantPopup);
  auto* pm_Image = new QMenu(this);
  N7 = pm_Image->addAction(QString::fromUtf16(u"选择背景色"));
  btn_Image->setMenu(pm_Image);
  btn_Image->setPopupMode(QToolButton::InstantPopup);

  btn_PiorPage = new QToolButton(pnl_Work);
  btn_PiorPage->setObjectName("btn_PiorPage");
  btn_PiorPage->setIcon(icons::Icon("page-previous"));
  btn_PiorPage->setIconSize(QSize(76, 76));
  btn_PiorPage->setAutoRaise(true);
  btn_PiorPage->setFixedSize(80, 80);
  btn_NextPage = new QToolButton(pnl_Work);
  btn_NextPage->setObjectName("btn_NextPage");
  btn_NextPage->setIcon(icons::Icon("page-next"));
  btn_NextPage->setIconSize(QSize(76, 76));
  btn_NextPage->setAutoRaise(true);
  btn_NextPage->setFixedSize(80, 80);
  btn_PiorPage->setFocusPolicy(Qt::NoFocus);
  btn_NextPage->setFocusPolicy(Qt::NoFocus);

  lbl_Loading = new QLabel(QString::fromUtf16(u"图片加载中......"), pnl_Work);
  lbl_Loading->setObjectName("lbl_Loading");
  lbl_Loading->setStyleSheet("color: red; font-weight: bold;");
  lbl_Loading->setAlignment(Qt::AlignCenter);
  lbl_Loading->setWordWrap(true);

  sb_Page = new QScrollBar(Qt::Vertical, pnl_Work);
  sb_Page->setObjectName("sb_Page");
  sb_Page->setFocusPolicy(Qt::NoFocus);
  sb_Page->hide();
  // Signals are blocked while the bar follows the page: a value that arrives
  // is the reader's.
  connect(sb_Page, &QScrollBar::valueChanged, this, [this](int value) {
    const TDrawRect& r = ViewerImageControl->FDrawRect;
    MovePage(0, TopForScrollValue(Span(), value) - r.Top);
  });

  lbl_Notice = new QLabel(pnl_Work);
  lbl_Notice->setObjectName("lbl_Notice");
  lbl_Notice->setStyleSheet(
      "#lbl_Notice { background: rgba(0, 0, 0, 170); color: white; font-size: 16px; padding: 6px 16px;"
      " border-radius: 6px; }");
  lbl_Notice->setAttribute(Qt::WA_TransparentForMouseEvents);
  lbl_Notice->hide();
  tmr_Notice = new QTimer(this);
  tmr_Notice->setSingleShot(true);
  tmr_Notice->setInterval(2500);
  connect(tmr_Notice, &QTimer::timeout, lbl_Notice, &QLabel::hide);

  tmr_Play = new QTimer(this);
  tmr_Play->setInterval(2000);

  // Dragging the tool bar moves the window. While it shows, pages are laid out below it.
  pnl_Tools->installEventFilter(this);
  pnl_Work->SetTopBar(pnl_Tools);

  // FormCreate.
  ViewerImageControl = std::make_unique<TImageControl>(pnl_Work);
  lbl_Loading->setVisible(ViewerImageControl->FLoading);

  connect(btn_First, &QToolButton::clicked, this, &TCartoonViewForm::btn_FirstClick);
  connect(btn_Pior, &QToolButton::clicked, this, &TCartoonViewForm::btn_PiorClick);
  connect(btn_Next, &QToolButton::clicked, this, &TCartoonViewForm::btn_NextClick);
  connect(btn_Last, &QToolButton::clicked, this, &TCartoonViewForm::btn_LastClick);
  // The large buttons by their side: right to left, the left one goes forward.
  connect(btn_PiorPage, &QToolButton::clicked, this, [this] { SideClick(-1); });
  connect(btn_NextPage, &QToolButton::clicked, this, [this] { SideClick(1); });
  connect(btn_Refresh, &QToolButton::clicked, this, &TCartoonViewForm::btn_RefreshClick);
  connect(btn_FullScreen, &QToolButton::clicked, this, &TCartoonViewForm::btn_FullScreenClick);
  connect(btn_AutoPlay, &QToolButton::clicked, this, &TCartoonViewForm::btn_AutoPlayClick);
  connect(btn_Left, &QToolButton::clicked, this, &TCartoonViewForm::btn_LeftClick);
  connect(btn_Right, &QToolButton::clicked, this, &TCartoonViewForm::btn_RightClick);
  connect(btn_Large, &QToolButton::clicked, this, [this] { Zoom(true); });
  connect(btn_Small, &QToolButton::clicked, this, [this] { Zoom(false); });
  connect(tmr_Play, &QTimer::timeout, this, &TCartoonViewForm::tmr_PlayTimer);
  connect(cb_ImageList, &QComboBox::activated, this, [this](int) {
    ta_LoadFromFileExecute();
    pnl_Work->setFocus();
  });
  // The reader's choices are kept for the next opening.
  auto size_mode = [this](TSizeStep mode) {
    SizeModeClick(mode);
    StoreSetting([mode](TConfigFile& c) { c.SetViewerSizeMode(mode); });
  };
  connect(N1, &QAction::triggered, this, [size_mode] { size_mode(stShowAll); });
  connect(N2, &QAction::triggered, this, [size_mode] { size_mode(stFitWidth); });
  connect(N3, &QAction::triggered, this, [size_mode] { size_mode(stActualSize); });
  auto wheel_mode = [this](TPageTurnState::WheelMode mode) {
    SetWheelMode(mode);
    StoreSetting([mode](TConfigFile& c) { c.SetViewerWheelTurnsPages(mode == TPageTurnState::WheelMode::TurnPages); });
  };
  auto click_mode = [this](TPageTurnState::ClickMode mode) {
    SetClickMode(mode);
    StoreSetting([mode](TConfigFile& c) { c.SetViewerClickTurnsPages(mode == TPageTurnState::ClickMode::TurnPage); });
  };
  connect(N4, &QAction::triggered, this, [wheel_mode] { wheel_mode(TPageTurnState::WheelMode::TurnPages); });
  connect(N5, &QAction::triggered, this, [wheel_mode] { wheel_mode(TPageTurnState::WheelMode::Scroll); });
  connect(N8, &QAction::triggered, this, [click_mode] { click_mode(TPageTurnState::ClickMode::TurnPage); });
  connect(N9, &QAction::triggered, this, [click_mode] { click_mode(TPageTurnState::ClickMode::Drag); });
  connect(N7, &QAction::triggered, this, &TCartoonViewForm::N7Click);
  connect(N12, &QAction::triggered, this, [this] { SetReadMode(TReadMode::Single); });
  connect(N13, &QAction::triggered, this, [this] { SetReadMode(TReadMode::Double); });
  connect(N14, &QAction::triggered, this, &TCartoonViewForm::ToggleRightToLeft);
  connect(N15, &QAction::triggered, this, &TCartoonViewForm::ShiftPairing);
  connect(N10, &QAction::triggered, this, [this](bool on) {
    SetEnlargeSmall(on);
    StoreSetting([on](TConfigFile& c) { c.SetViewerEnlargeSmall(on); });
  });
  normal_size_ = size();
  ApplyViewerSettings();
}

// The wheel entries exclude each other, and so do the click entries.
void TCartoonViewForm::SetWheelMode(TPageTurnState::WheelMode mode) {
  State.Wheel = mode;
  N4->setChecked(mode == TPageTurnState::WheelMode::TurnPages);
  N5->setChecked(mode == TPageTurnState::WheelMode::Scroll);
}

void TCartoonViewForm::SetClickMode(TPageTurnState::ClickMode mode) {
  State.Click = mode;
  N8->setChecked(mode == TPageTurnState::ClickMode::TurnPage);
  N9->setChecked(mode == TPageTurnState::ClickMode::Drag);
}

TCartoonViewForm::~TCartoonViewForm() {
  // FormDestroy: the main window is back at the chapter list. A viewer that ends
  // without closing (the program's shutdown ends its modal loop) withdraws here.
  Closing();
  TCartoonJob job = worker_.Job();
  job.JobKind = jkChapters;
  worker_.SetJob(job);
  ViewerImageControl.reset();
}

TCTImagesList* TCartoonViewForm::Images() const {
  return reading_.Chapter ? reading_.Chapter->Images.get() : nullptr;
}

void TCartoonViewForm::StartViewer() {
  // The chapter the main window chose: the chapters list's current one.
  auto chapters = CurrentChaptersList();
  TReading reading;
  reading.Chapter = chapters ? chapters->Items(chapters->CurrentIndex) : nullptr;
  StartViewer(std::move(reading));
}

void TCartoonViewForm::StartViewer(TReading reading, IReadingLog* log) {
  reading_ = std::move(reading);
  log_ = log;
  ApplyReadModeSettings();
  LayoutHotZones();
  tmr_Play->setInterval(AutoPlaySeconds(config_ ? config_->FAutoPlayInterval : 0) * 1000);
  channel_ = std::make_shared<TUiChannel>(this);
  sink_ = std::make_shared<TViewerSink>(this, channel_);
  worker_.SetViewerSink(sink_);
  // Pictures are decoded by the worker as they arrive, so a turn only paints.
  // Bytes that do not decode are no picture: the worker reports the page failed.
  worker_.SetPictureDecoder([](const std::string& bytes) -> TDecodedPicturePtr {
    QImage image = DecodePicture(bytes);
    if (image.isNull()) return nullptr;
    return std::make_shared<const TQtPicture>(std::move(image));
  });
  RequestChapter();
}

// Job 2: the chapter's page list, the page it opens at and its neighbours (and,
// for a chapter whose book's chapters are still unknown, those chapters).
void TCartoonViewForm::RequestChapter() {
  if (closed_) return;
  Page.ChapterRequested();
  ViewerImageControl->FLoading = true;
  ShowPageState();
  TCartoonRequest request = OpenChapterRequest(worker_.Job(), reading_.Chapter, reading_.StartPage);
  request.NextChapter = ChapterBeside(1);
  if (!reading_.BookChapters) request.BookAddress = reading_.BookUrl;
  worker_.Signal(std::move(request));
}

// The book's chapters, asked for again where its first job could not have them:
// a page change that fetches no picture.
void TCartoonViewForm::RequestBookChapters() {
  TCartoonRequest request =
      PageChangeRequest(worker_.Job(), reading_.Chapter, cb_ImageList->currentIndex(), TPrefetchLevel{0});
  request.BookAddress = reading_.BookUrl;
  worker_.Signal(std::move(request));
}

void TCartoonViewForm::LayoutHotZones() {
  if (!lbl_Loading) return;  // still being built
  const int w = pnl_Work->width(), h = pnl_Work->height();
  State.Zones = LayoutHotZonesFor(w, h, btn_PiorPage->width(), btn_PiorPage->height(), pnl_Tools->height());
  btn_PiorPage->move(State.Zones.PiorPageLeft, State.Zones.PageButtonsTop);
  btn_NextPage->move(State.Zones.NextPageLeft, State.Zones.PageButtonsTop);
  pnl_Tools->setGeometry(0, 0, w, pnl_Tools->height());
  lbl_Loading->setGeometry(0, h / 2 - 40, w, 80);
  PlaceNotice();
  UpdateScrollBar();
}

// Centred under the tool bar, as wide as its text.
void TCartoonViewForm::PlaceNotice() {
  lbl_Notice->adjustSize();
  lbl_Notice->move((pnl_Work->width() - lbl_Notice->width()) / 2, pnl_Tools->height() + 12);
}

bool TCartoonViewForm::eventFilter(QObject* watched, QEvent* event) {
  // The page box keeps no reading key for itself: Space, the arrows and the hot
  // keys turn pages even while it has the focus.
  if (watched == cb_ImageList && event->type() == QEvent::KeyPress && RunKey(static_cast<QKeyEvent*>(event)))
    return true;
  if (watched == pnl_Tools && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TCartoonViewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  pnl_Work->setFocus();  // FormShow: the keys go to the page
}

void TCartoonViewForm::closeEvent(QCloseEvent* event) {
  tmr_Play->stop();
  // Never refused, also while a page is on its way: its request is withdrawn.
  QDialog::closeEvent(event);
}

void TCartoonViewForm::done(int result) {
  Closing();
  QDialog::done(result);
}

void TCartoonViewForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (windowState() == Qt::WindowNoState) normal_size_ = size();
}

void TCartoonViewForm::Closing() {
  tmr_Play->stop();
  if (closed_) return;
  closed_ = true;
  // Nothing the viewer asked for runs or reaches it any more: a queued page
  // request is dropped (it would otherwise run later under the main window's
  // fields), a running one stops fetching at once and sends nothing, and the
  // channel posts nothing more to this window. First, before anything that may
  // wait for the disk or for the reader (a failed save of the history asks).
  if (channel_) channel_->Close();
  worker_.WithdrawViewerRequests();
  worker_.SetViewerSink(nullptr);
  worker_.SetPictureDecoder(nullptr);
  // The size to open at next time (the normal one also when maximised), and
  // the page reached.
  StoreSetting([this](TConfigFile& c) {
    // Full screen opens maximised next time.
    const bool maximized = isMaximized() || State.FFullScreen;
    const QSize kept = c.FViewerWidth > 0 ? QSize(c.FViewerWidth, c.FViewerHeight) : kViewerOpeningSize;
    if (normal_size_ != kept || maximized != c.FViewerMaximized)
      c.SetViewerSize(normal_size_.width(), normal_size_.height(), maximized);
  });
  if (log_) log_->ReadingEnded();
}

void TCartoonViewForm::keyPressEvent(QKeyEvent* event) {
  if (!RunKey(event)) QDialog::keyPressEvent(event);
}

namespace {
TCartoonViewForm* open_viewer = nullptr;
}

TCartoonViewForm* CartoonViewForm() { return open_viewer; }

void ShowCartoonView(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent, const TReading* reading,
                     IReadingLog* log) {
  TCartoonViewForm form(worker, config, parent);
  open_viewer = &form;
  struct Clear {
    ~Clear() { open_viewer = nullptr; }
  } clear;
  if (reading)
    form.StartViewer(*reading, log);
  else
    form.StartViewer();
  form.exec();
}
