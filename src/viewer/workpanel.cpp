#include "viewer/workpanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include "viewer/cartoonviewform.h"

TWorkPanel::TWorkPanel(TCartoonViewForm* form) : QWidget(form), form_(form) {
  setObjectName("pnl_Work");
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(true);
  // The reading keys come here (and on to the window) unless the page box was clicked.
  setFocusPolicy(Qt::StrongFocus);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::gray);
  setPalette(p);
}

int TWorkPanel::ClientTop() const { return top_bar_ && !top_bar_->isHidden() ? top_bar_->height() : 0; }

void TWorkPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  form_->LayoutHotZones();
  form_->WorkPanelResized();
}

void TWorkPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  form_->pnl_WorkPaint(p);
}

void TWorkPanel::mouseMoveEvent(QMouseEvent* e) { form_->pnl_WorkMouseMove(e->pos().x(), e->pos().y()); }

// Only the left button drags or turns.
void TWorkPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) form_->pnl_WorkMouseDown(e->pos().x(), e->pos().y());
}

void TWorkPanel::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  form_->pnl_WorkMouseUp();
  form_->pnl_WorkClick(e->pos().x());
}

// A horizontal wheel or a tilt (no vertical part) neither scrolls nor turns.
void TWorkPanel::wheelEvent(QWheelEvent* e) {
  const int dy = e->angleDelta().y();
  if (dy == 0) {
    e->ignore();
    return;
  }
  // Ctrl with the wheel zooms about the pointer, as in other viewers.
  if (e->modifiers() & Qt::ControlModifier) {
    const QPoint at = e->position().toPoint();
    form_->ZoomAt(dy > 0, at.x(), at.y());
    return;
  }
  if (dy > 0) form_->FormMouseWheelUp(); else form_->FormMouseWheelDown();
}
