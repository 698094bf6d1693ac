#pragma once
// The viewer's work panel: the picture is painted on it, and its pointer, wheel
// and size events go to the window's handlers.
#include <QWidget>

#include "viewer/imagecontrol.h"

class TCartoonViewForm;

// Double-buffered by Qt's backing store. Every size change lays the window and
// the page out again: opening, resizing, maximising.
class TWorkPanel : public QWidget, public IImagePanel {
 public:
  explicit TWorkPanel(TCartoonViewForm* form);
  int Width() const override { return width(); }
  int Height() const override { return height(); }
  int ClientWidth() const override { return width(); }
  int ClientHeight() const override { return height(); }
  // Below the tool bar while it is shown over the panel's top.
  int ClientTop() const override;
  void Repaint() override { repaint(); }
  void SetTopBar(QWidget* bar) { top_bar_ = bar; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  TCartoonViewForm* form_;
  QWidget* top_bar_ = nullptr;
};
