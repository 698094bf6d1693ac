/*
 * A modal viewer for the pages of the current chapter. It asks the worker thread for pages, draws
 * them through TImageControl on the work panel, and turns pages from buttons, the page box, keys,
 * the wheel, clicks and a timer. StartViewer installs a TViewerSink and a picture decoder on the
 * worker and sends an open-chapter job. The sink posts results to the dialog's thread, where
 * PageNamesArrived, PictureArrived and PageFailedArrived update the page box and image. Every page
 * change sets the page box's index and then calls ta_LoadFromFileExecute, which records
 * CurrentIndex and signals the worker.
 */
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
#include <mutex>
#include <QScreen>
#include <QGuiApplication>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include "catalogue/shared.h"
#include "catalogue/sinks.h"
#include "catalogue/worker.h"
#include "platform/codepage.h"
#include "userdata/configfile.h"
#include "userdata/shortcut.h"

// A page decoded by the worker for the viewer.
struct TQtPicture : TDecodedPicture {
  // ShowBuffered casts a decoded picture back to this type, which matches the decoder that
  // StartViewer installs.
  explicit TQtPicture(QImage i) : image(std::move(i)) {}
  QImage image;
};

// The work panel: paints the image control, double-buffered by Qt's backing store.
class TWorkPanel : public QWidget, public IImagePanel {
 public:
  // Forwards paint, mouse and wheel events to the form, which holds all viewer state. The gray
  // Window colour is the background that N7Click can replace.
  explicit TWorkPanel(TCartoonViewForm* form) : QWidget(form), form_(form) {
    setObjectName("pnl_Work");
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::gray);
    setPalette(p);
  }
  // The panel has no frame, so the client size is the whole widget.
  int Width() const override { return width(); }
  int Height() const override { return height(); }
  int ClientWidth() const override { return width(); }
  int ClientHeight() const override { return height(); }
  void Repaint() override { repaint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    form_->pnl_WorkPaint(p);
  }
  void mouseMoveEvent(QMouseEvent* e) override { form_->pnl_WorkMouseMove(e->pos().x(), e->pos().y()); }
  void mousePressEvent(QMouseEvent* e) override { form_->pnl_WorkMouseDown(e->pos().x(), e->pos().y()); }
  // Each release is passed on both as a button-up and as a click, so pnl_WorkClick runs after
  // every press and release, drags included.
  void mouseReleaseEvent(QMouseEvent*) override {
    form_->pnl_WorkMouseUp();
    form_->pnl_WorkClick();
  }
  // Only the sign of the vertical delta counts, so any upward turn is one "up" step. A zero
  // vertical delta counts as down.
  void wheelEvent(QWheelEvent* e) override { form_->MouseWheel(e->angleDelta().y() > 0); }

 private:
  TCartoonViewForm* form_;
};

// Carries the worker's results for the viewer to the user-interface thread. The
// worker may hold the sink after the viewer has gone: Detach cuts it first, and
// waits for a post in progress.
class TViewerSink : public IViewerSink {
 public:
  explicit TViewerSink(TCartoonViewForm* form) : form_(form) {}
  bool HasImageControl() const override { return true; }
  // The snapshot's items are copied into the lambda, so they outlive this call on the worker
  // thread.
  void PageNamesFilled(const TEntriesSnapshot& entries, int selected) override {
    Post([entries, selected](TCartoonViewForm* f) { f->PageNamesArrived(entries.items, selected); });
  }
  void ShowPicture(int page, std::shared_ptr<const std::string> bytes, TDecodedPicturePtr decoded) override {
    Post([page, bytes, decoded](TCartoonViewForm* f) { f->PictureArrived(page, bytes, decoded); });
  }
  void PageFailed(int page, const std::string& message) override {
    // The GBK message is turned into a QString here on the worker thread, before the post.
    QString m = QString::fromStdString(platform::GbkToUtf8(message));
    Post([page, m](TCartoonViewForm* f) { f->PageFailedArrived(page, m); });
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    form_ = nullptr;
  }

 private:
  // Holding the mutex across the post means Detach cannot return while a post is under way; after
  // Detach, every result is dropped. The lambda runs later on the form's thread, and the form is
  // the call's context object.
  void Post(std::function<void(TCartoonViewForm*)> fn) {
    std::lock_guard lock(mutex_);
    if (!form_) return;
    TCartoonViewForm* form = form_;
    QMetaObject::invokeMethod(form_, [form, fn] { fn(form); }, Qt::QueuedConnection);
  }
  std::mutex mutex_;
  TCartoonViewForm* form_;
};

namespace {

// Tool tips are UTF-16 literals, so the Chinese hints need no codepage conversion. For
// btn_FullScreen and btn_AutoPlay the tool tip also serves as their on/off state.
QToolButton* ToolButton(QWidget* parent, const char* name, const char16_t* hint, const char* glyph) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(QString::fromUtf16(hint));
  b->setText(glyph);
  b->setFixedSize(25, 25);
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
  resize(1108, 639);
  // Centres the dialog on the primary screen. Without a primary screen, Qt's default placement
  // stays.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  Inform = [this](const QString& text) { QMessageBox::information(this, "Quillvex", text); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnl_Work = new TWorkPanel(this);
  layout->addWidget(pnl_Work, 1);

  // The tool bar is a child of the work panel, not of the layout, so it floats over the picture.
  // LayoutHotZones places it, and pnl_WorkMouseMove shows it only while the pointer is in its
  // strip.
  pnl_Tools = new QWidget(pnl_Work);
  pnl_Tools->setObjectName("pnl_Tools");
  pnl_Tools->setFixedHeight(28);
  pnl_Tools->setAutoFillBackground(true);
  pnl_Tools->setStyleSheet("#pnl_Tools { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(142,239,105), stop:1 rgb(113,202,100)); }");
  auto* tools = new QHBoxLayout(pnl_Tools);
  tools->setContentsMargins(4, 1, 4, 1);
  btn_First = ToolButton(pnl_Tools, "btn_First", u"首页", "|<");
  btn_Pior = ToolButton(pnl_Tools, "btn_Pior", u"上一页", "<");
  cb_ImageList = new QComboBox(pnl_Tools);
  cb_ImageList->setObjectName("cb_ImageList");
  cb_ImageList->setFixedWidth(68);
  btn_Next = ToolButton(pnl_Tools, "btn_Next", u"下一页", ">");
  btn_Last = ToolButton(pnl_Tools, "btn_Last", u"末页", ">|");
  btn_Large = ToolButton(pnl_Tools, "btn_Large", u"放大", "+");
  btn_Small = ToolButton(pnl_Tools, "btn_Small", u"缩小", "-");
  btn_Refresh = ToolButton(pnl_Tools, "btn_Refresh", u"刷新", "R");
  btn_FullScreen = ToolButton(pnl_Tools, "btn_FullScreen", u"全屏", "[]");
  btn_AutoPlay = ToolButton(pnl_Tools, "btn_AutoPlay", u"自动翻页", "A");
  btn_Size = ToolButton(pnl_Tools, "btn_Size", u"缩放模式", "S");
  btn_MouseWheel = ToolButton(pnl_Tools, "btn_MouseWheel", u"鼠标滚轮", "W");
  btn_MouseClick = ToolButton(pnl_Tools, "btn_MouseClick", u"鼠标点击", "C");
  btn_Image = ToolButton(pnl_Tools, "btn_Image", u"图像设置", "I");
  for (QWidget* w : std::initializer_list<QWidget*>{btn_First, btn_Pior, cb_ImageList, btn_Next, btn_Last, btn_Large,
                                                     btn_Small, btn_Refresh, btn_FullScreen, btn_Size, btn_MouseWheel,
                                                     btn_MouseClick, btn_Image, btn_AutoPlay})
    tools->addWidget(w);
  tools->addStretch();

  // N1 to N3 form one exclusive choice, kept by size_mode below. InstantPopup opens the menu on a
  // plain click.
  auto* pm_Size = new QMenu(this);
  N1 = Checkable(pm_Size, "N1", u"显示全部", false);
  N2 = Checkable(pm_Size, "N2", u"适合宽度", true);
  N3 = Checkable(pm_Size, "N3", u"实际尺寸", false);
  btn_Size->setMenu(pm_Size);
  btn_Size->setPopupMode(QToolButton::InstantPopup);
  // N4/N5 and N8/N9 are pairs kept exclusive by the handlers below. Scrolling (N5) and dragging
  // (N9) start checked.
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
  auto* pm_Image = new QMenu(this);
  N7 = pm_Image->addAction(QString::fromUtf16(u"选择背景色"));
  btn_Image->setMenu(pm_Image);
  btn_Image->setPopupMode(QToolButton::InstantPopup);

  // These large page buttons sit on the panel itself. pnl_WorkMouseMove shows them only while the
  // pointer is in the left or right hot zone.
  btn_PiorPage = new QToolButton(pnl_Work);
  btn_PiorPage->setObjectName("btn_PiorPage");
  btn_PiorPage->setText("<");
  btn_PiorPage->setFixedSize(80, 80);
  btn_NextPage = new QToolButton(pnl_Work);
  btn_NextPage->setObjectName("btn_NextPage");
  btn_NextPage->setText(">");
  btn_NextPage->setFixedSize(80, 80);

  lbl_Loading = new QLabel(QString::fromUtf16(u"图片加载中......"), pnl_Work);
  lbl_Loading->setObjectName("lbl_Loading");
  lbl_Loading->setStyleSheet("color: red; font-weight: bold;");
  lbl_Loading->setAlignment(Qt::AlignCenter);
  lbl_Loading->setWordWrap(true);

  // Stays at 2000 ms until StartViewer applies the configured interval.
  tmr_Play = new QTimer(this);
  tmr_Play->setInterval(2000);

  // Dragging the tool bar moves the window.
  pnl_Tools->installEventFilter(this);

  // FormCreate.
  ViewerImageControl = std::make_unique<TImageControl>(pnl_Work);
  // FLoading drives the label, the refusal to close, and whether pnl_WorkPaint takes a dragged
  // rectangle.
  lbl_Loading->setVisible(ViewerImageControl->FLoading);
  // Because this sets the interval to 2 seconds on every creation, StartViewer's timer gets 2000
  // ms whenever config_ exists.
  if (config_) config_->FAutoPlayInterval = 2;  // the hidden interval box starts at 2

  connect(btn_First, &QToolButton::clicked, this, &TCartoonViewForm::btn_FirstClick);
  connect(btn_Pior, &QToolButton::clicked, this, &TCartoonViewForm::btn_PiorClick);
  connect(btn_Next, &QToolButton::clicked, this, &TCartoonViewForm::btn_NextClick);
  connect(btn_Last, &QToolButton::clicked, this, &TCartoonViewForm::btn_LastClick);
  connect(btn_PiorPage, &QToolButton::clicked, this, &TCartoonViewForm::btn_PiorClick);
  connect(btn_NextPage, &QToolButton::clicked, this, &TCartoonViewForm::btn_NextClick);
  connect(btn_Refresh, &QToolButton::clicked, this, &TCartoonViewForm::btn_RefreshClick);
  connect(btn_FullScreen, &QToolButton::clicked, this, &TCartoonViewForm::btn_FullScreenClick);
  connect(btn_AutoPlay, &QToolButton::clicked, this, &TCartoonViewForm::btn_AutoPlayClick);
  connect(btn_Large, &QToolButton::clicked, this, [this] { ViewerImageControl->SetSizeStep(stZoomIn); });
  connect(btn_Small, &QToolButton::clicked, this, [this] { ViewerImageControl->SetSizeStep(stZoomOut); });
  connect(tmr_Play, &QTimer::timeout, this, &TCartoonViewForm::tmr_PlayTimer);
  // activated fires only on a user choice, not on setCurrentIndex. That is why the buttons and
  // keys call ta_LoadFromFileExecute themselves after moving the index.
  connect(cb_ImageList, &QComboBox::activated, this, [this](int) { ta_LoadFromFileExecute(); });
  // Checks only the chosen action and passes its size step on. Re-choosing the checked entry,
  // which Qt unchecks first, checks it again.
  auto size_mode = [this](QAction* on, TSizeStep step) {
    for (QAction* a : {N1, N2, N3}) a->setChecked(a == on);
    ViewerImageControl->SetSizeStep(step);
  };
  connect(N1, &QAction::triggered, this, [this, size_mode] { size_mode(N1, stShowAll); });
  connect(N2, &QAction::triggered, this, [this, size_mode] { size_mode(N2, stFitWidth); });
  connect(N3, &QAction::triggered, this, [this, size_mode] { size_mode(N3, stActualSize); });
  // The comma operator runs both setChecked calls. Setting true explicitly keeps a re-triggered
  // action checked.
  connect(N4, &QAction::triggered, this, [this] { N4->setChecked(true), N5->setChecked(false); });
  connect(N5, &QAction::triggered, this, [this] { N5->setChecked(true), N4->setChecked(false); });
  connect(N8, &QAction::triggered, this, [this] { N8->setChecked(true), N9->setChecked(false); });
  connect(N9, &QAction::triggered, this, [this] { N9->setChecked(true), N8->setChecked(false); });
  connect(N7, &QAction::triggered, this, &TCartoonViewForm::N7Click);
}

// Detach runs first, so any result the worker posts from now on is dropped. The worker then loses
// its sink and decoder, and a copy of its job, other fields kept, is set back to the chapter-list
// kind.
TCartoonViewForm::~TCartoonViewForm() {
  // FormDestroy: the main window is back at the chapter list.
  if (sink_) sink_->Detach();
  worker_.SetViewerSink(nullptr);
  worker_.SetPictureDecoder(nullptr);
  TCartoonJob job = worker_.Job();
  job.JobKind = jkChapters;
  worker_.SetJob(job);
  ViewerImageControl.reset();
}

// Returns null when the chapters list has no item at its CurrentIndex.
TCTImagesList* TCartoonViewForm::Images() const {
  auto chapters = CurrentChaptersList();
  TCTChaptersItem* chapter = chapters->Items(chapters->CurrentIndex);
  return chapter ? chapter->Images.get() : nullptr;
}

// Run this before exec. The sink and decoder are installed before Signal, so the first results
// have a receiver, and the chapter is asked for with every page prefetched.
void TCartoonViewForm::StartViewer() {
  LayoutHotZones();
  if (config_) tmr_Play->setInterval(config_->FAutoPlayInterval * 1000);
  sink_ = std::make_shared<TViewerSink>(this);
  worker_.SetViewerSink(sink_);
  // Pictures are decoded by the worker as they arrive, so a turn only paints.
  worker_.SetPictureDecoder([](const std::string& bytes) -> TDecodedPicturePtr {
    return std::make_shared<const TQtPicture>(DecodePicture(bytes));
  });
  TCartoonJob job = worker_.Job();
  job.JobKind = jkOpenChapter;
  job.PrefetchLevel = plAll;
  ViewerImageControl->FLoading = true;
  UpdateLoading();
  worker_.Signal(job);
}

// The left and right sixths are the hot zones for the page buttons. For example, a panel 1200 wide
// gives x 0 to 200 and 1000 to 1200. The loading label is a 400×60 box centred on the panel.
void TCartoonViewForm::LayoutHotZones() {
  const int w = pnl_Work->width(), h = pnl_Work->height();
  FLeftZone = QRect(QPoint(0, 0), QPoint(w / 6, h));
  FRightZone = QRect(QPoint((w / 6) * 5, 0), QPoint(w, h));
  btn_PiorPage->move(30, h / 2 - btn_PiorPage->height() / 2);
  btn_NextPage->move(w - btn_NextPage->width() - 30, h / 2 - btn_NextPage->height() / 2);
  FToolZone = QRect(QPoint(0, 0), QPoint(w, pnl_Tools->height()));
  pnl_Tools->setGeometry(0, 0, w, pnl_Tools->height());
  lbl_Loading->setGeometry(w / 2 - 200, h / 2 - 30, 400, 60);
}

// Layout is redone on every paint, so the zones always follow the panel's current size.
void TCartoonViewForm::paintEvent(QPaintEvent* event) {
  LayoutHotZones();
  QDialog::paintEvent(event);
}

// The page box's index is the page to show. With no selection or no chapter images, no job is
// sent. Asking again clears an earlier failure.
void TCartoonViewForm::ta_LoadFromFileExecute() {
  TCTImagesList* images = Images();
  const int selected = cb_ImageList->currentIndex();
  if (selected < 0 || !images) return;
  page_failed_ = false;
  ViewerImageControl->FLoading = true;
  UpdateLoading();
  TCartoonJob job = worker_.Job();
  job.JobKind = jkPageChange;
  const int old = images->CurrentIndex;
  job.PrefetchLevel = plAll;
  // A one-page turn shows the buffered neighbour at once, when the buffer holds
  // exactly that page; otherwise the page is asked for like a jump.
  if (selected == old + 1 || selected == old - 1) {
    const bool forward = selected == old + 1;
    if (forward) worker_.Buffers.ShiftForward(); else worker_.Buffers.ShiftBack();
    TPictureBuffer current = worker_.Buffers.Get(TPictureBuffers::Current);
    if (current.page == selected && current.bytes && !current.bytes->empty()) {
      job.PrefetchLevel = forward ? plNeighbours : plPrevious;
      ShowBuffered(current.bytes, current.decoded);
    }
  }
  // Setting CurrentIndex before Signal makes PictureArrived drop any picture still coming for the
  // page just left.
  images->CurrentIndex = selected;
  worker_.Signal(job);
  UpdateLoading();
}

// Refilling the page box does not fire activated. An empty chapter clears the loading state, since
// no picture will come.
void TCartoonViewForm::PageNamesArrived(const std::vector<std::string>& names, int selected) {
  cb_ImageList->clear();
  for (const std::string& n : names) cb_ImageList->addItem(QString::fromStdString(platform::GbkToUtf8(n)));
  cb_ImageList->setCurrentIndex(selected);
  if (names.empty()) {
    ViewerImageControl->FLoading = false;
    UpdateLoading();
  }
  pnl_Work->update();
}

void TCartoonViewForm::PictureArrived(int page, std::shared_ptr<const std::string> bytes,
                                      TDecodedPicturePtr decoded) {
  TCTImagesList* images = Images();
  // A picture for a page the user has already left is not shown.
  if (!images || page != images->CurrentIndex || !bytes) return;
  // A picture clears any earlier failure, so UpdateLoading drives the label again.
  page_failed_ = false;
  ShowBuffered(bytes, decoded);
  UpdateLoading();
}

void TCartoonViewForm::ShowBuffered(const std::shared_ptr<const std::string>& bytes,
                                    const TDecodedPicturePtr& decoded) {
  // With a decoded picture the control gets the QImage directly; without one, it gets only the
  // bytes.
  if (decoded) {
    ViewerImageControl->LoadImage(bytes.get(), std::static_pointer_cast<const TQtPicture>(decoded)->image);
  } else {
    ViewerImageControl->LoadImage(bytes.get());
  }
}

// Only a failure for the page on screen counts. Until a new request or picture arrives,
// page_failed_ keeps UpdateLoading from overwriting the failure text and lets the dialog close.
void TCartoonViewForm::PageFailedArrived(int page, const QString&) {
  TCTImagesList* images = Images();
  if (!images || page != images->CurrentIndex) return;
  page_failed_ = true;
  ViewerImageControl->FLoading = false;
  lbl_Loading->setText(QString::fromUtf16(u"图片加载失败，请点击“刷新”重试"));
  lbl_Loading->show();
}

// Once a failure is shown the label is left alone. Otherwise it shows the loading text exactly
// while FLoading is set.
void TCartoonViewForm::UpdateLoading() {
  if (page_failed_) return;
  lbl_Loading->setText(QString::fromUtf16(u"图片加载中......"));
  lbl_Loading->setVisible(ViewerImageControl->FLoading);
}

// With an empty page box the index stays −1, and ta_LoadFromFileExecute returns without a job.
void TCartoonViewForm::btn_FirstClick() {
  cb_ImageList->setCurrentIndex(0);
  ta_LoadFromFileExecute();
}

// At the first page it reports instead of moving. The button, big button, keys and wheel all come
// here.
void TCartoonViewForm::btn_PiorClick() {
  if (cb_ImageList->currentIndex() <= 0) {
    Inform(QString::fromUtf16(u"已到首页"));
    return;
  }
  cb_ImageList->setCurrentIndex(cb_ImageList->currentIndex() - 1);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_NextClick() {
  // With no pages, count() − 1 is −1, so any index counts as the last page.
  if (cb_ImageList->currentIndex() >= cb_ImageList->count() - 1) {
    Inform(QString::fromUtf16(u"已到最后一页"));
    return;
  }
  cb_ImageList->setCurrentIndex(cb_ImageList->currentIndex() + 1);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_LastClick() {
  cb_ImageList->setCurrentIndex(cb_ImageList->count() - 1);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_RefreshClick() { ta_LoadFromFileExecute(); }

void TCartoonViewForm::btn_FullScreenClick() {
  // A tool tip reading "全屏" means the window is currently normal. Either way, the current page is
  // asked for again afterwards.
  if (btn_FullScreen->toolTip() == QString::fromUtf16(u"全屏")) {
    btn_FullScreen->setToolTip(QString::fromUtf16(u"普通"));
    showMaximized();
  } else {
    btn_FullScreen->setToolTip(QString::fromUtf16(u"全屏"));
    showNormal();
  }
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_AutoPlayClick() {
  // A tool tip reading "自动翻页" means auto-play is off, so this click turns it on.
  const bool on = btn_AutoPlay->toolTip() == QString::fromUtf16(u"自动翻页");
  btn_AutoPlay->setToolTip(QString::fromUtf16(on ? u"手动翻页" : u"自动翻页"));
  if (on) tmr_Play->start(); else tmr_Play->stop();
}

void TCartoonViewForm::tmr_PlayTimer() {
  // Stops advancing at the last page but leaves the timer running.
  if (cb_ImageList->currentIndex() < cb_ImageList->count() - 1) {
    cb_ImageList->setCurrentIndex(cb_ImageList->currentIndex() + 1);
    ta_LoadFromFileExecute();
  }
}

void TCartoonViewForm::btn_LeftClick() {
  // Cycles FRotateFlip downward through 0 to 7, wrapping 0 to 7; for example, 3 becomes 2.
  if (FRotateFlip == 0) FRotateFlip = 7; else if (FRotateFlip <= 7) --FRotateFlip;
  ViewerImageControl->RotateFlip(FRotateFlip);
}

void TCartoonViewForm::btn_RightClick() {
  // Cycles upward, wrapping 7 to 0; for example, 6 becomes 7.
  if (FRotateFlip == 7) FRotateFlip = 0; else if (FRotateFlip >= 0) ++FRotateFlip;
  ViewerImageControl->RotateFlip(FRotateFlip);
}

void TCartoonViewForm::N7Click() {
  QColor c = QColorDialog::getColor(pnl_Work->palette().color(QPalette::Window), this, QString::fromUtf16(u"选择底色"));
  // Cancelling the dialog gives an invalid colour, which leaves the background unchanged.
  if (!c.isValid()) return;
  QPalette p = pnl_Work->palette();
  p.setColor(QPalette::Window, c);
  pnl_Work->setPalette(p);
}

void TCartoonViewForm::pnl_WorkPaint(QPainter& painter) {
  TImageControl& ctl = *ViewerImageControl;
  // After a drag or wheel scroll, the moved rectangle becomes the control's draw rectangle, and it
  // is read back after painting. TDrawRect's Right and Bottom lie one past the picture, while
  // QRect's are inclusive. For example, left 10 and width 100 give Right 110, and reading back
  // subtracts 1 to give right 109.
  if (!ctl.FLoading && (FDragging || FScrolled))
    ctl.FDrawRect = {FImageRect.left(), FImageRect.top(), FImageRect.left() + FImageRect.width(),
                     FImageRect.top() + FImageRect.height()};
  ctl.PaintImage(painter);
  FImageRect = QRect(QPoint(ctl.FDrawRect.Left, ctl.FDrawRect.Top), QPoint(ctl.FDrawRect.Right, ctl.FDrawRect.Bottom) - QPoint(1, 1));
  UpdateLoading();
  // The title shows the page name and the page count, as "name/共N页".
  setWindowTitle(cb_ImageList->currentText() + QString::fromUtf16(u"/共") + QString::number(cb_ImageList->count()) +
                 QString::fromUtf16(u"页"));
}

void TCartoonViewForm::pnl_WorkMouseMove(int x, int y) {
  const bool inside = FLeftZone.contains(x, y) || FRightZone.contains(x, y);
  // Page buttons change visibility only when the pointer crosses a zone edge.
  if (inside != FPageButtonsShown) {
    FPageButtonsShown = inside;
    btn_PiorPage->setVisible(inside);
    btn_NextPage->setVisible(inside);
  }
  pnl_Tools->setVisible(FToolZone.contains(x, y));
  // While dragging, the rectangle follows the pointer's movement since the last event and is
  // repainted at once.
  if (FDragging) {
    FImageRect.translate(x - FLastX, y - FLastY);
    FLastX = x;
    FLastY = y;
    pnl_Work->repaint();
  }
}

void TCartoonViewForm::pnl_WorkMouseDown(int x, int y) {
  // Dragging starts only in drag mode. The rectangle is refreshed from the control first, so the
  // drag starts from where the picture is drawn now, and a press outside it starts none.
  if (!N9->isChecked()) return;
  const TDrawRect& r = ViewerImageControl->FDrawRect;
  FImageRect = QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom) - QPoint(1, 1));
  if (FImageRect.contains(x, y)) {
    FLastX = x;
    FLastY = y;
    FDragging = true;
  }
}

void TCartoonViewForm::pnl_WorkClick() {
  // In click-to-turn mode every release turns to the next page.
  if (N8->isChecked()) btn_NextClick();
}

void TCartoonViewForm::MouseWheel(bool up) {
  // In scroll mode the picture moves 50 pixels from the control's draw rectangle, but not once its
  // edge is already in view. Going up stops when the top is at or below 0; going down stops when
  // the bottom is above the panel's height. For example, top −120 becomes −70 going up.
  if (N5->isChecked()) {
    const TDrawRect& r = ViewerImageControl->FDrawRect;
    if (up) {
      if (FImageRect.top() > 0) return;
      FImageRect = QRect(QPoint(r.Left, r.Top + 50), QPoint(r.Right, r.Bottom + 50) - QPoint(1, 1));
    } else {
      if (FImageRect.top() + FImageRect.height() < pnl_Work->height()) return;
      FImageRect = QRect(QPoint(r.Left, r.Top - 50), QPoint(r.Right, r.Bottom - 50) - QPoint(1, 1));
    }
    FScrolled = true;
    pnl_Work->repaint();
  }
  // In page mode, up turns back and down turns forward.
  if (N4->isChecked()) up ? btn_PiorClick() : btn_NextClick();
}

bool TCartoonViewForm::eventFilter(QObject* watched, QEvent* event) {
  // A left press that reaches the bar itself hands the window to the system move. Returning true
  // keeps the bar from handling the press further.
  if (watched == pnl_Tools && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TCartoonViewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  cb_ImageList->setFocus();  // FormShow
}

void TCartoonViewForm::closeEvent(QCloseEvent* event) {
  // The timer stops on every close attempt, refused or not. While a page is still loading with no
  // failure shown, Escape and the close button do nothing.
  tmr_Play->stop();
  if (lbl_Loading->isVisible() && !page_failed_) {
    event->ignore();
    return;
  }
  event->accept();
}

void TCartoonViewForm::keyPressEvent(QKeyEvent* event) {
  // The hot keys stored in the settings first.
  if (config_) {
    // A configured hot key wins over the fixed keys below. A result of 0 is never compared, so a
    // hot key holding 0 never matches.
    const TShortCut pressed = ShortCutFromKey(event->keyCombination());
    if (pressed != 0) {
      if (pressed == config_->FPiorPageHotKey) return btn_PiorClick();
      if (pressed == config_->FNextPageHotKey) return btn_NextClick();
      if (pressed == config_->FLargeHotKey) return ViewerImageControl->SetSizeStep(stZoomIn);
      if (pressed == config_->FSmallHotKey) return ViewerImageControl->SetSizeStep(stZoomOut);
    }
  }
  switch (event->key()) {
    case Qt::Key_Right: case Qt::Key_Down: case Qt::Key_PageDown: case Qt::Key_Space:
      btn_NextClick();
      return;
    case Qt::Key_Left: case Qt::Key_Up: case Qt::Key_PageUp: case Qt::Key_Backspace:
      btn_PiorClick();
      return;
    case Qt::Key_Home:
      btn_FirstClick();
      return;
    case Qt::Key_End:
      btn_LastClick();
      return;
    case Qt::Key_Plus: case Qt::Key_Equal:
      ViewerImageControl->SetSizeStep(stZoomIn);
      return;
    case Qt::Key_Minus:
      ViewerImageControl->SetSizeStep(stZoomOut);
      return;
    case Qt::Key_Escape:
      close();
      return;
    default:
      break;
  }
  // Keys not listed here fall through to QDialog's own handling.
  QDialog::keyPressEvent(event);
}

void ShowCartoonView(TMyCartoonThread& worker, TConfigFile* config, QWidget* parent) {
  // The dialog lives on the stack, so its destructor resets the worker as soon as exec returns.
  TCartoonViewForm form(worker, config, parent);
  form.StartViewer();
  form.exec();
}
