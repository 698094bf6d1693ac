// The viewer's commands and the worker's results: each handler reads its widgets,
// asks TPageTurnState or TPageState and applies the answer.
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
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
  ViewerImageControl->FLoading = true;
  // One step of the buffers: a turn to a buffered neighbour shows it at once.
  const TPageTurn turn = worker_.Buffers.Turn(images->CurrentIndex, selected);
  images->CurrentIndex = selected;
  if (turn.ShownPage >= 0) ShowPicture(turn.ShownPage, turn.Shown.bytes, turn.Shown.decoded);
  TCartoonRequest request = PageChangeRequest(worker_.Job(), reading_.Chapter, selected, turn.PrefetchLevel);
  request.NextChapter = ChapterBeside(1);
  // At the last page the book's chapters are needed to go on: asked for again
  // if its first job could not have them.
  if (!reading_.BookChapters && selected == cb_ImageList->count() - 1) request.BookAddress = reading_.BookUrl;
  next_when_known_ = false;
  worker_.Signal(std::move(request));
  ShowPageState();
  pnl_Work->update();
  NoteReading();
}

void TCartoonViewForm::PageNamesArrived(const std::vector<std::string>& names, int selected) {
  cb_ImageList->clear();
  for (const std::string& n : names) cb_ImageList->addItem(FromGbk(n));
  Page.PagesListed(static_cast<int>(names.size()), selected);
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
  Page.PictureShown(page);
  State.FRotateFlip = 0;  // a new page comes in its own orientation
  // Loading until the control has painted it, so that the paint lays the new
  // page out afresh instead of keeping the window's rectangle.
  ViewerImageControl->FLoading = true;
  ViewerImageControl->LoadImage(bytes.get(), image);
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
  setWindowTitle(QString::fromStdU16String(Page.Caption(cb_ImageList->currentText().toStdU16String())));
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
  if (cb_ImageList->currentIndex() <= 0) {
    if (Page.Count() > 0 && GoToChapter(-1)) return;
    Inform(QString::fromUtf16(u"已到首页"));
    return;
  }
  cb_ImageList->setCurrentIndex(cb_ImageList->currentIndex() - 1);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_NextClick() {
  if (Page.State() == TPageState::Phase::ChapterLoading) return;  // nothing to turn yet
  if (cb_ImageList->currentIndex() >= cb_ImageList->count() - 1) {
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
  cb_ImageList->setCurrentIndex(cb_ImageList->currentIndex() + 1);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_LastClick() {
  cb_ImageList->setCurrentIndex(cb_ImageList->count() - 1);
  ta_LoadFromFileExecute();
}

// With no page list yet (the chapter failed to open) the chapter is asked for again.
void TCartoonViewForm::btn_RefreshClick() {
  if (cb_ImageList->count() == 0) return RequestChapter();
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_FullScreenClick() {
  if (State.ToggleFullScreen()) showMaximized(); else showNormal();
  btn_FullScreen->setToolTip(QString::fromUtf16(State.FullScreenHint()));
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_AutoPlayClick() {
  if (State.ToggleAutoPlay()) tmr_Play->start(); else tmr_Play->stop();
  btn_AutoPlay->setToolTip(QString::fromUtf16(State.AutoPlayHint()));
}

void TCartoonViewForm::tmr_PlayTimer() {
  const int next = TPageTurnState::AutoPlayTarget(cb_ImageList->currentIndex(), cb_ImageList->count());
  if (next < 0) return;
  cb_ImageList->setCurrentIndex(next);
  ta_LoadFromFileExecute();
}

bool TCartoonViewForm::RunKey(QKeyEvent* event) {
  TViewerHotKeys hot;
  if (config_) hot = {config_->FPiorPageHotKey, config_->FNextPageHotKey, config_->FLargeHotKey, config_->FSmallHotKey};
  switch (CommandForKey(ShortCutFromKey(event->keyCombination()), hot)) {
    case TViewerCommand::None:
      return false;
    case TViewerCommand::PriorPage:
      btn_PiorClick();
      break;
    case TViewerCommand::NextPage:
      btn_NextClick();
      break;
    case TViewerCommand::FirstPage:
      btn_FirstClick();
      break;
    case TViewerCommand::LastPage:
      btn_LastClick();
      break;
    case TViewerCommand::ZoomIn:
      ViewerImageControl->SetSizeStep(stZoomIn);
      break;
    case TViewerCommand::ZoomOut:
      ViewerImageControl->SetSizeStep(stZoomOut);
      break;
    case TViewerCommand::RotateLeft:
      btn_LeftClick();
      break;
    case TViewerCommand::RotateRight:
      btn_RightClick();
      break;
    case TViewerCommand::Close:
      close();
      break;
  }
  return true;
}

void TCartoonViewForm::SizeModeClick(TSizeStep mode) {
  SetSizeMode(mode);
  ViewerImageControl->ApplySizeStep(mode);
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
  pnl_Work->update();
}

void TCartoonViewForm::pnl_WorkPaint(QPainter& painter) {
  TImageControl& ctl = *ViewerImageControl;
  if (!ctl.FLoading && (State.FDragging || State.FScrolled)) {
    // The window's corner with the control's size: a zoom after a scroll keeps
    // the corner, and the rectangle stays true to what is drawn.
    const TZoneRect& r = State.FImageRect;
    ctl.FDrawRect = {r.Left, r.Top, r.Left + ctl.FImageWidth, r.Top + ctl.FImageHeight};
  }
  if (Page.ShowsPicture()) ctl.PaintImage(painter);
  State.FImageRect = ZoneOf(ctl.FDrawRect);
  ShowPageState();
}

void TCartoonViewForm::pnl_WorkMouseMove(int x, int y) {
  if (State.PointerMoved(x, y)) {
    btn_PiorPage->setVisible(State.FPageButtonsShown);
    btn_NextPage->setVisible(State.FPageButtonsShown);
  }
  pnl_Tools->setVisible(State.ToolsShownAt(x, y));
  if (State.DragTo(x, y)) pnl_Work->repaint();
}

void TCartoonViewForm::pnl_WorkMouseDown(int x, int y) { State.Press(x, y, ZoneOf(ViewerImageControl->FDrawRect)); }

void TCartoonViewForm::pnl_WorkClick() {
  if (State.Click == TPageTurnState::ClickMode::TurnPage) btn_NextClick();
}

void TCartoonViewForm::MouseWheel(bool up) {
  // Nothing to scroll while the page shown is not the one selected.
  if (State.Wheel == TPageTurnState::WheelMode::Scroll && !Page.ShowsPicture()) return;
  const TPageTurnState::WheelResult r =
      State.WheelNotch(up, ZoneOf(ViewerImageControl->FDrawRect), pnl_Work->height());
  if (r.Scrolled) pnl_Work->repaint();
  if (r.Turn < 0) btn_PiorClick();
  if (r.Turn > 0) btn_NextClick();
}
