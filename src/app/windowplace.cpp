// The main window's size and place: a minimum that keeps every control in
// reach, and the size, place, maximised state and side panel's width the reader
// left, kept in "Config.ini" (each key written only when it changes).
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolBox>
#include <QToolButton>

#include "app/mainform.h"
#include "common/log.h"

namespace {
// The top bar, the tabs, the letters and the search box, the tool bar, a few
// rows of the list (and both headers of the side panel), the page bar and the
// bottom bar.
constexpr int kMinimumHeight = 330;
constexpr int kMargin = 8;
}  // namespace

void TMainForm::RestoreWindowPlace() {
  // As wide as the last letter, the search button and the top bar's buttons
  // with its menu arrow need (the logo gives way).
  int width = 0;
  for (QLabel* l : Letters) width = std::max(width, l->x() + l->sizeHint().width());
  width = std::max({width, btn_Sourch->geometry().right(), btn_Set->geometry().right()});
  setMinimumSize(width + kMargin, kMinimumHeight);

  // Given to the side panel once the splitter has its first size (PlaceSidePanel).
  if (Config->FSidePanelWidth > 0) side_panel_width_ = Config->FSidePanelWidth;
  if (Config->FMainWidth > 0) {
    QRect kept(Config->FMainLeft, Config->FMainTop, Config->FMainWidth, Config->FMainHeight);
    // The file may come from another desktop: the window lands on a screen,
    // no larger than it, no smaller than its minimum.
    QScreen* screen = QGuiApplication::screenAt(kept.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      kept.setSize(kept.size().boundedTo(area.size()).expandedTo(minimumSize()));
      if (!area.intersects(kept) || !QGuiApplication::screenAt(kept.center())) kept.moveCenter(area.center());
    }
    setGeometry(kept);
  }
  if (Config->FMainMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::KeepWindowPlace() {
  if (!Config || FHandedOver) return;
  // While maximised or minimised, the normal geometry is the one to come back to.
  const QRect normal = isMaximized() || isMinimized() || isFullScreen() ? normalGeometry() : geometry();
  try {
    if (normal.isValid()) Config->SetMainWindowPlace(normal.x(), normal.y(), normal.width(), normal.height(), isMaximized());
    // A panel never laid out keeps the width the file holds.
    if (const QList<int> sizes = spl_Browse->sizes(); side_panel_width_ == 0 && !sizes.isEmpty())
      Config->SetSidePanelWidth(sizes.front());
  } catch (const std::exception& e) {
    WriteLog(std::string("保存窗口位置失败:") + e.what());  // a place not kept is no reason to stay open
  }
}

void TMainForm::PlaceSidePanel() {
  // A splitter spreads sizes set before its first layout over the size it had
  // then: the panel's width is set once the splitter is as wide as it will show.
  const int total = spl_Browse->width();
  if (side_panel_width_ <= 0 || total <= side_panel_width_ + gb_MyBox->minimumWidth()) return;
  spl_Browse->setSizes({side_panel_width_, total - side_panel_width_ - spl_Browse->handleWidth()});
  side_panel_width_ = 0;
}
