// The viewer's commands and the worker's results: each handler reads its widgets,
// asks TPageTurnState or TPageState and applies the answer.
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include "catalogue/worker.h"
#include "ui/gbktext.h"
#include "userdata/configfile.h"
#include "userdata/shortcut.h"
#include "viewer/cartoonviewform.h"
#include "viewer/qtpicture.h"
#include "viewer/workpanel.h"

namespace {

TZoneRect ZoneOf(const TDrawRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

}  // namespace

void TCartoonViewForm::ta_LoadFromFileExecute() {
  TCTImagesList* images = Images();
  const int selected = cb_ImageList->currentIndex();
  if (selected < 0 || !images || closed_) return;
  Page.PageRequested(selected);
  State.FPlaceAtBottom = turning_back_;
  ViewerImageControl->FLoading = true;
  // One step of the buffers: a turn to a buffered neighbour shows it at once.
  // "刷新" shows nothing buffered: the page comes again from the site.
  const bool refetch = std::exchange(refetching_, false);
  TPageTurn turn;
  if (!refetch) turn = worker_.Buffers.Turn(images->CurrentIndex, selected);
  images->CurrentIndex = selected;
  TPrefetchLevel level = refetch ? TPrefetchLevel{3} : turn.PrefetchLevel;
  if (mode_ == TReadMode::Double) {
    // The spread shows at once when its pictures are held; the worker is asked
    // for the page and both its neighbours (what the buffers hold costs nothing),
    // and a page that failed is asked for again.
    const TSpread spread = Spread();
    if (refetch) held_.erase(selected);  // it comes again from the site
    if (turn.ShownPage >= 0 && turn.Shown.decoded)
      Hold(turn.ShownPage, turn.Shown.bytes, std::static_pointer_cast<const TQtPicture>(turn.Shown.decoded)->image);
    held_failed_.erase(spread.First);
    held_failed_.erase(spread.Second);
    ShowSpread();
    level = plAll;
  } else if (turn.ShownPage >= 0) {
    ShowPicture(turn.ShownPage, turn.Shown.bytes, turn.Shown.decoded);
  }
  TCartoonRequest request = PageChangeRequest(worker_.Job(), reading_.Chapter, selected, level);
  request.Refetch = refetch;
  request.NextChapter = ChapterBeside(1);
  // At the last page the book's chapters are needed to go on: asked for again
  // if its first job could not have them.
  if (!reading_.BookChapters && Spread().Last() == cb_ImageList->count() - 1) request.BookAddress = reading_.BookUrl;
  next_when_known_ = false;
  worker_.Signal(std::move(request));
  ShowPageState();
  pnl_Work->update();
  NoteReading();
}

void TCartoonViewForm::PageNamesArrived(const std::vector<std::string>& names, int selected) {
  // Another chapter (or this one afresh): nothing held is of its pages.
  held_.clear();
  held_failed_.clear();
  shapes_.clear();
  shown_spread_ = {};
  cb_ImageList->clear();
  for (const std::string& n : names) cb_ImageList->addItem(FromGbk(n));
  Page.PagesListed(static_cast<int>(names.size()), selected);
  if (!Page.Failed()) came_from_chapter_ = nullptr;  // the chapter gone to has opened
  cb_ImageList->setCurrentIndex(names.empty() ? -1 : Page.Selected());
  if (Page.Failed()) ViewerImageControl->FLoading = false;
  ShowPageState();
  pnl_Work->update();
  NoteReading();
}

void TCartoonViewForm::PictureArrived(int page, std::shared_ptr<const std::string> bytes,
                                      TDecodedPicturePtr decoded) {
  TCTImagesList* images = Images();
  // A picture for a page the user has already left is not shown.
  if (!images || page != images->CurrentIndex || page != Page.Selected()) return;
  ShowPicture(page, bytes, decoded);
}

void TCartoonViewForm::ShowPicture(int page, const std::shared_ptr<const std::string>& bytes,
                                   const TDecodedPicturePtr& decoded) {
  if (!bytes || bytes->empty()) return FailPage(page, QString::fromUtf16(u"图片内容为空"));
  const QImage image = decoded ? std::static_pointer_cast<const TQtPicture>(decoded)->image : DecodePicture(*bytes);
  if (image.isNull()) return FailPage(page, QString::fromUtf16(u"图片无法解码"));
  Hold(page, bytes, image);
  if (mode_ == TReadMode::Double) {
    if (!ShowSpread()) ShowPageState();  // its other page is on its way
    return;
  }
  Display(page, bytes, image);
}

void TCartoonViewForm::Display(int page, const std::shared_ptr<const std::string>& bytes, const QImage& image) {
  Page.PictureShown(page);
  // The pages that follow come turned as the reader turned the page before.
  const QImage turned =
      State.FRotateFlip != 0 ? image.transformed(QTransform().rotate(90.0 * State.FRotateFlip)) : image;
  // Loading until the control has painted it, so that the paint lays the new
  // page out afresh instead of keeping the window's rectangle.
  ViewerImageControl->FLoading = true;
  ViewerImageControl->LoadImage(bytes.get(), turned);
  LaidOut();
  // A step back shows the page before at its bottom, where the reader goes on up.
  if (std::exchange(State.FPlaceAtBottom, false)) {
    const TDrawRect& r = ViewerImageControl->FDrawRect;
    MovePage(0, TopShowingBottom(Span(), r.Bottom - r.Top, r.Top) - r.Top);
  }
  ShowPageState();
}

void TCartoonViewForm::PageFailedArrived(int page, const QString& reason) {
  TCTImagesList* images = Images();
  if (!images || page != images->CurrentIndex) return;
  FailPage(page, reason);
}

void TCartoonViewForm::FailPage(int page, const QString& reason) {
  if (!Page.PageFailed(page, reason.toStdU16String())) return;
  ViewerImageControl->FLoading = false;
  ShowPageState();
  pnl_Work->update();
}

void TCartoonViewForm::ChapterFailedArrived(const QString& reason) {
  Page.ChapterFailed(reason.toStdU16String());
  ViewerImageControl->FLoading = false;
  ShowPageState();
  pnl_Work->update();
}

// The caption, the notice and the page box say what the panel shows: a page on
// its way or failed shows its number and no other page's picture.
void TCartoonViewForm::ShowPageState() {
  const QString notice = QString::fromStdU16String(Page.Notice());
  lbl_Loading->setText(notice);
  lbl_Loading->setVisible(!notice.isEmpty());
  const std::u16string names =
      TPageState::NamesFor(FromGbk(reading_.BookName).toStdU16String(),
                           reading_.Chapter ? FromGbk(reading_.Chapter->ChaptersName()).toStdU16String() : u"");
  // A spread of two says both its pages: "第2-3页/共5页".
  const TSpread spread = Spread();
  const bool pages = Page.State() != TPageState::Phase::ChapterLoading && Page.State() != TPageState::Phase::ChapterFailed;
  setWindowTitle(QString::fromStdU16String(
      pages && spread.Second >= 0 ? (names.empty() ? u"" : names + u' ') + SpreadCaption(spread, Page.Count())
                                  : Page.Caption(cb_ImageList->currentText().toStdU16String(), names)));
}

void TCartoonViewForm::btn_FirstClick() {
  cb_ImageList->setCurrentIndex(0);
  ta_LoadFromFileExecute();
}

// Before the first page, the chapter before opens at its last page; after the
// last page, the chapter after opens at its first. Only a book's first or last
// chapter (or a chapter whose book is unknown) says so in a box.
void TCartoonViewForm::btn_PiorClick() {
  if (Page.State() == TPageState::Phase::ChapterLoading) return;  // nothing to turn yet
  // A chapter that failed to open: back where the reader came from, else the
  // chapter before.
  if (Page.State() == TPageState::Phase::ChapterFailed) {
    if (GoBackToWhereTheReaderCameFrom() || GoToChapter(-1)) return;
    Inform(QString::fromUtf16(u"已到首页"));
    return;
  }
  // In two-page mode a turn moves by the pages shown.
  const int first = mode_ == TReadMode::Double ? Spread().First : cb_ImageList->currentIndex();
  if (first <= 0) {
    if (Page.Count() > 0 && GoToChapter(-1)) return;
    Inform(QString::fromUtf16(u"已到首页"));
    return;
  }
  cb_ImageList->setCurrentIndex(mode_ == TReadMode::Double ? SpreadOf(first - 1, Page.Count(), shapes_, shifted_).First
                                                           : first - 1);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_NextClick() {
  if (Page.State() == TPageState::Phase::ChapterLoading) return;  // nothing to turn yet
  const int last = mode_ == TReadMode::Double ? Spread().Last() : cb_ImageList->currentIndex();
  if (last >= cb_ImageList->count() - 1) {
    if (Page.Count() > 0 && GoToChapter(1)) return;
    // The book is known but its chapters are not (yet): not its end. They are
    // asked for, and the next chapter opens when they come.
    if (Page.Count() > 0 && !reading_.BookChapters && !reading_.BookUrl.empty() && !closed_) {
      if (next_when_known_) return;  // asked already
      next_when_known_ = true;
      ShowNotice(QString::fromUtf16(u"正在获取下一话…"));
      RequestBookChapters();
      return;
    }
    Inform(QString::fromUtf16(u"已到最后一页"));
    return;
  }
  cb_ImageList->setCurrentIndex(last + 1);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_LastClick() {
  const int last = cb_ImageList->count() - 1;
  cb_ImageList->setCurrentIndex(mode_ == TReadMode::Double ? SpreadOf(last, Page.Count(), shapes_, shifted_).First : last);
  ta_LoadFromFileExecute();
}

// With no page list yet (the chapter failed to open) the chapter is asked for
// again; a page is fetched again from the site, past the buffers and the cache.
void TCartoonViewForm::btn_RefreshClick() {
  if (cb_ImageList->count() == 0) return RequestChapter();
  refetching_ = true;
  ta_LoadFromFileExecute();
  refetching_ = false;
}

// The window manager's full-screen state: no title bar, no frame. Leaving it
// brings the window back maximised or at its normal size, as it was.
void TCartoonViewForm::btn_FullScreenClick() {
  if (State.ToggleFullScreen()) {
    maximized_before_full_screen_ = isMaximized();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
  } else {
    setWindowState(maximized_before_full_screen_ ? Qt::WindowMaximized : Qt::WindowNoState);
  }
  btn_FullScreen->setToolTip(QString::fromUtf16(State.FullScreenHint()));
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_AutoPlayClick() {
  if (State.ToggleAutoPlay()) tmr_Play->start(); else tmr_Play->stop();
  btn_AutoPlay->setToolTip(QString::fromUtf16(State.AutoPlayHint()));
}

// A tall page is read down before the next one comes. A page on its way is
// waited for: the play never runs ahead of what the reader has seen.
void TCartoonViewForm::tmr_PlayTimer() {
  // A chapter that failed to open waits for the reader ("刷新", Left).
  if (Page.Loading() || Page.State() == TPageState::Phase::ChapterFailed) return;
  const int next = TPageTurnState::AutoPlayTarget(Spread().Last(), cb_ImageList->count());
  if (Page.ShowsPicture()) {
    const TScrollStep step = ScrollOrTurn(1, Span());
    if (step.Scroll != 0) return MovePage(0, step.Scroll);
  }
  if (next >= 0) {
    cb_ImageList->setCurrentIndex(next);
    ta_LoadFromFileExecute();
    return;
  }
  // The chapter's last page: on into the next chapter, as reading on goes (the
  // book's chapters asked for first where they are still unknown).
  if (GoToChapter(1)) return;
  if (!reading_.BookChapters && !reading_.BookUrl.empty() && !closed_) {
    if (!next_when_known_) btn_NextClick();
    return;
  }
  // The book's end: the play stops and says so.
  if (State.FAutoPlay) btn_AutoPlayClick();
  ShowNotice(QString::fromUtf16(u"已是最后一话"));
}

TPageSpan TCartoonViewForm::Span() const {
  const TDrawRect& r = ViewerImageControl->FDrawRect;
  return {r.Top, r.Bottom, pnl_Work->ClientTop(), pnl_Work->height()};
}

void TCartoonViewForm::ReadStep(int direction) {
  // A page on its way has not been read: reading on waits for it, as the
  // wheel and auto play do (Right and Left still turn at once).
  if (Page.Loading()) return;
  if (Page.ShowsPicture()) {
    const TScrollStep step = ScrollOrTurn(direction, Span());
    if (step.Scroll != 0) return MovePage(0, step.Scroll);
  }
  if (direction > 0) return btn_NextClick();
  turning_back_ = true;
  btn_PiorClick();
  turning_back_ = false;
}

void TCartoonViewForm::MovePage(int dx, int dy) {
  TImageControl& ctl = *ViewerImageControl;
  ctl.MoveTo(ctl.FOffsetX + dx, ctl.FOffsetY + dy);
  State.FImageRect = ZoneOf(ctl.FDrawRect);
  State.FScrolled = true;
  UpdateScrollBar();
  pnl_Work->repaint();
}

void TCartoonViewForm::UpdateScrollBar() {
  if (!sb_Page || !ViewerImageControl) return;  // still being built, or going
  const TScrollBarState bar = Page.ShowsPicture() ? ScrollBarFor(Span()) : TScrollBarState{};
  const QSignalBlocker quiet(sb_Page);
  sb_Page->setRange(0, bar.Maximum);
  sb_Page->setPageStep(std::max(bar.PageStep, 1));
  sb_Page->setSingleStep(kWheelStep);
  sb_Page->setValue(bar.Value);
  const int top = pnl_Work->ClientTop();
  sb_Page->setGeometry(pnl_Work->width() - sb_Page->sizeHint().width(), top, sb_Page->sizeHint().width(),
                       pnl_Work->height() - top);
  sb_Page->setVisible(bar.Shown);
  if (bar.Shown) sb_Page->raise();
}

bool TCartoonViewForm::RunKey(QKeyEvent* event) {
  TViewerHotKeys hot;
  if (config_) hot = {config_->FPiorPageHotKey, config_->FNextPageHotKey, config_->FLargeHotKey, config_->FSmallHotKey};
  switch (ReadingCommandForKey(ShortCutFromKey(event->keyCombination()), hot, right_to_left_)) {
    case TViewerCommand::None:
      return false;
    case TViewerCommand::PriorPage:
      btn_PiorClick();
      break;
    case TViewerCommand::NextPage:
      btn_NextClick();
      break;
    case TViewerCommand::ScrollPrior:
      ReadStep(-1);
      break;
    case TViewerCommand::ScrollNext:
      ReadStep(1);
      break;
    case TViewerCommand::Refresh:
      btn_RefreshClick();
      break;
    case TViewerCommand::FullScreen:
      btn_FullScreenClick();
      break;
    case TViewerCommand::FirstPage:
      btn_FirstClick();
      break;
    case TViewerCommand::LastPage:
      btn_LastClick();
      break;
    case TViewerCommand::ZoomIn:
      Zoom(true);
      break;
    case TViewerCommand::ZoomOut:
      Zoom(false);
      break;
    case TViewerCommand::RotateLeft:
      btn_LeftClick();
      break;
    case TViewerCommand::RotateRight:
      btn_RightClick();
      break;
    case TViewerCommand::Close:
      // Escape leaves full screen first.
      if (State.FFullScreen)
        btn_FullScreenClick();
      else
        close();
      break;
    case TViewerCommand::ToggleDouble:
      SetReadMode(mode_ == TReadMode::Double ? TReadMode::Single : TReadMode::Double);
      break;
    case TViewerCommand::ToggleRightToLeft:
      ToggleRightToLeft();
      break;
    case TViewerCommand::ShiftPairing:
      ShiftPairing();
      break;
  }
  return true;
}

// A size mode chosen drops the zoom kept so far.
void TCartoonViewForm::SizeModeClick(TSizeStep mode) {
  SetSizeMode(mode);
  ViewerImageControl->FZoom = 1.0;
  ViewerImageControl->ApplyLayout();
  LaidOut();
}

// The mode the pages that follow are laid out by, and its check mark.
void TCartoonViewForm::SetSizeMode(TSizeStep mode) {
  for (QAction* a : {N1, N2, N3}) a->setChecked(a == (mode == stShowAll ? N1 : mode == stFitWidth ? N2 : N3));
  ViewerImageControl->FSizeMode = mode;
}

void TCartoonViewForm::WorkPanelResized() {
  if (!ViewerImageControl) return;  // still being built
  ViewerImageControl->ApplyLayout();
  LaidOut();
}

// A layout chosen or made afresh replaces whatever the wheel or a drag did.
void TCartoonViewForm::LaidOut() {
  State.FImageRect = ZoneOf(ViewerImageControl->FDrawRect);
  State.FScrolled = false;
  UpdateScrollBar();
  pnl_Work->update();
}

void TCartoonViewForm::pnl_WorkPaint(QPainter& painter) {
  TImageControl& ctl = *ViewerImageControl;
  if (Page.ShowsPicture()) ctl.PaintImage(painter);
  State.FImageRect = ZoneOf(ctl.FDrawRect);
  ShowPageState();
}

void TCartoonViewForm::pnl_WorkMouseMove(int x, int y) {
  if (State.PointerMoved(x, y)) {
    btn_PiorPage->setVisible(State.FPageButtonsShown);
    btn_NextPage->setVisible(State.FPageButtonsShown);
  }
  const bool tools = State.ToolsShownAt(x, y);
  if (tools == pnl_Tools->isHidden()) {
    pnl_Tools->setVisible(tools);
    UpdateScrollBar();  // the view starts below the tool bar while it shows
  }
  if (State.DragTo(x, y)) {
    ViewerImageControl->MoveTo(State.FImageRect.Left, State.FImageRect.Top);
    UpdateScrollBar();
    pnl_Work->repaint();
  }
}

void TCartoonViewForm::pnl_WorkMouseDown(int x, int y) { State.Press(x, y, ZoneOf(ViewerImageControl->FDrawRect)); }

void TCartoonViewForm::pnl_WorkClick(int x) {
  if (State.Click != TPageTurnState::ClickMode::TurnPage) return;
  if (ClickTurnFor(x, pnl_Work->width(), right_to_left_) < 0) btn_PiorClick(); else btn_NextClick();
}

void TCartoonViewForm::Zoom(bool in) {
  ViewerImageControl->SetSizeStep(in ? stZoomIn : stZoomOut);
  LaidOut();
}

void TCartoonViewForm::ZoomAt(bool in, int x, int y) {
  if (!Page.ShowsPicture()) return;
  ViewerImageControl->ZoomAbout(in ? 1.2 : 0.8, x, y);
  LaidOut();
}

void TCartoonViewForm::SetEnlargeSmall(bool on) {
  N10->setChecked(on);
  ViewerImageControl->FEnlargeSmall = on;
  ViewerImageControl->ApplyLayout();
  LaidOut();
}

void TCartoonViewForm::MouseWheel(bool up) {
  // While the page is on its way there is nothing to scroll, and a spinning
  // wheel would race through the pages; a failed page has nothing to scroll
  // either, and a notch turns from it.
  if (State.Wheel == TPageTurnState::WheelMode::Scroll && Page.Loading()) return;
  const TScrollStep r = State.WheelNotch(up, ZoneOf(ViewerImageControl->FDrawRect), Span());
  if (r.Scroll != 0) return MovePage(0, r.Scroll);
  // In scroll mode a notch at the page's top goes back to the page before, at its bottom.
  if (r.Turn < 0) {
    turning_back_ = State.Wheel == TPageTurnState::WheelMode::Scroll;
    btn_PiorClick();
    turning_back_ = false;
  }
  if (r.Turn > 0) btn_NextClick();
}
