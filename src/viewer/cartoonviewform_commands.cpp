// The viewer's commands and the worker's results: each handler reads its widgets,
// asks TPageTurnState and applies the answer.
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "catalogue/worker.h"
#include "ui/gbktext.h"
#include "viewer/cartoonviewform.h"
#include "viewer/qtpicture.h"
#include "viewer/workpanel.h"

namespace {

TZoneRect ZoneOf(const TDrawRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

}  // namespace

void TCartoonViewForm::ta_LoadFromFileExecute() {
  TCTImagesList* images = Images();
  const int selected = cb_ImageList->currentIndex();
  if (selected < 0 || !images) return;
  failure_ = Failure::None;
  ViewerImageControl->FLoading = true;
  UpdateLoading();
  // One step of the buffers: a turn to a buffered neighbour shows it at once.
  const TPageTurn turn = worker_.Buffers.Turn(images->CurrentIndex, selected);
  if (turn.ShownPage >= 0) ShowBuffered(turn.Shown.bytes, turn.Shown.decoded);
  images->CurrentIndex = selected;
  worker_.Signal(PageChangeRequest(worker_.Job(), chapter_, selected, turn.PrefetchLevel));
  UpdateLoading();
}

void TCartoonViewForm::PageNamesArrived(const std::vector<std::string>& names, int selected) {
  cb_ImageList->clear();
  for (const std::string& n : names) cb_ImageList->addItem(FromGbk(n));
  cb_ImageList->setCurrentIndex(selected);
  pnl_Work->update();
}

void TCartoonViewForm::PictureArrived(int page, std::shared_ptr<const std::string> bytes,
                                      TDecodedPicturePtr decoded) {
  TCTImagesList* images = Images();
  // A picture for a page the user has already left is not shown.
  if (!images || page != images->CurrentIndex || !bytes) return;
  failure_ = Failure::None;
  ShowBuffered(bytes, decoded);
  UpdateLoading();
}

void TCartoonViewForm::ShowBuffered(const std::shared_ptr<const std::string>& bytes,
                                    const TDecodedPicturePtr& decoded) {
  if (decoded) {
    ViewerImageControl->LoadImage(bytes.get(), std::static_pointer_cast<const TQtPicture>(decoded)->image);
  } else {
    ViewerImageControl->LoadImage(bytes.get());
  }
}

void TCartoonViewForm::PageFailedArrived(int page, const QString& reason) {
  TCTImagesList* images = Images();
  if (!images || page != images->CurrentIndex) return;
  ShowFailure(Failure::Page, reason);
}

void TCartoonViewForm::ChapterFailedArrived(const QString& reason) { ShowFailure(Failure::Chapter, reason); }

// Loading ends; the panel says what failed and that "刷新" tries again.
void TCartoonViewForm::ShowFailure(Failure failure, const QString& reason) {
  failure_ = failure;
  ViewerImageControl->FLoading = false;
  QString text = QString::fromUtf16(failure == Failure::Chapter ? u"章节加载失败，请点击“刷新”重试"
                                                                : u"图片加载失败，请点击“刷新”重试");
  if (!reason.isEmpty()) text += "\n" + reason;
  lbl_Loading->setText(text);
  lbl_Loading->show();
}

void TCartoonViewForm::UpdateLoading() {
  if (failure_ != Failure::None) return;
  lbl_Loading->setText(QString::fromUtf16(u"图片加载中......"));
  lbl_Loading->setVisible(ViewerImageControl->FLoading);
}

void TCartoonViewForm::btn_FirstClick() {
  cb_ImageList->setCurrentIndex(0);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_PiorClick() {
  if (cb_ImageList->currentIndex() <= 0) {
    Inform(QString::fromUtf16(u"已到首页"));
    return;
  }
  cb_ImageList->setCurrentIndex(cb_ImageList->currentIndex() - 1);
  ta_LoadFromFileExecute();
}

void TCartoonViewForm::btn_NextClick() {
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

void TCartoonViewForm::btn_LeftClick() { ViewerImageControl->RotateFlip(State.RotateLeft()); }

void TCartoonViewForm::btn_RightClick() { ViewerImageControl->RotateFlip(State.RotateRight()); }

void TCartoonViewForm::N7Click() {
  QColor c = QColorDialog::getColor(pnl_Work->palette().color(QPalette::Window), this, QString::fromUtf16(u"选择底色"));
  if (!c.isValid()) return;
  QPalette p = pnl_Work->palette();
  p.setColor(QPalette::Window, c);
  pnl_Work->setPalette(p);
}

void TCartoonViewForm::pnl_WorkPaint(QPainter& painter) {
  TImageControl& ctl = *ViewerImageControl;
  if (!ctl.FLoading && (State.FDragging || State.FScrolled)) {
    const TZoneRect& r = State.FImageRect;
    ctl.FDrawRect = {r.Left, r.Top, r.Right, r.Bottom};
  }
  ctl.PaintImage(painter);
  State.FImageRect = ZoneOf(ctl.FDrawRect);
  UpdateLoading();
  setWindowTitle(cb_ImageList->currentText() + QString::fromUtf16(u"/共") + QString::number(cb_ImageList->count()) +
                 QString::fromUtf16(u"页"));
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
  const TPageTurnState::WheelResult r =
      State.WheelNotch(up, ZoneOf(ViewerImageControl->FDrawRect), pnl_Work->height());
  if (r.Scrolled) pnl_Work->repaint();
  if (r.Turn < 0) btn_PiorClick();
  if (r.Turn > 0) btn_NextClick();
}
