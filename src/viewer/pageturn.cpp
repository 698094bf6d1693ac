#include "viewer/pageturn.h"

#include <algorithm>

THotZones LayoutHotZonesFor(int width, int height, int button_width, int button_height, int tools_height) {
  THotZones z;
  z.LeftZone = {0, 0, width / 6, height};
  z.RightZone = {(width / 6) * 5, 0, width, height};
  z.ToolZone = {0, 0, width, tools_height};
  z.PiorPageLeft = 30;
  z.NextPageLeft = width - button_width - 30;
  z.PageButtonsTop = height / 2 - button_height / 2;
  return z;
}

int AutoPlayIntervalFrom(int stored_seconds) {
  return std::clamp(stored_seconds, kMinAutoPlayInterval, kMaxAutoPlayInterval);
}

bool TPageTurnState::PointerMoved(int x, int y) {
  const bool inside = Zones.LeftZone.Contains(x, y) || Zones.RightZone.Contains(x, y);
  if (inside) FSideZoneEntered = true;
  if (!FSideZoneEntered || inside == FPageButtonsShown) return false;
  FPageButtonsShown = inside;
  return true;
}

bool TPageTurnState::DragTo(int x, int y) {
  if (!FDragging) return false;
  FImageRect = FImageRect.Moved(x - FLastX, y - FLastY);
  FLastX = x;
  FLastY = y;
  return true;
}

void TPageTurnState::Press(int x, int y, const TZoneRect& draw_rect) {
  if (Click != ClickMode::Drag) return;
  FImageRect = draw_rect;
  if (!FImageRect.Contains(x, y)) return;
  FLastX = x;
  FLastY = y;
  FDragging = true;
}

TPageTurnState::WheelResult TPageTurnState::WheelNotch(bool up, const TZoneRect& draw_rect, int panel_height) {
  WheelResult r;
  if (Wheel == WheelMode::Scroll) {
    // The top edge comes down to one step below the panel's top at most, the
    // bottom edge up to one step above the panel's bottom.
    if (up ? FImageRect.Top > 0 : FImageRect.Bottom < panel_height) return r;
    FImageRect = draw_rect.Moved(0, up ? kWheelStep : -kWheelStep);
    FScrolled = true;
    r.Scrolled = true;
    return r;
  }
  r.Turn = up ? -1 : 1;
  return r;
}

int TPageTurnState::RotateLeft() {
  if (FRotateFlip == 0) FRotateFlip = 7;
  else if (FRotateFlip <= 7) --FRotateFlip;
  return FRotateFlip;
}

int TPageTurnState::RotateRight() {
  if (FRotateFlip == 7) FRotateFlip = 0;
  else if (FRotateFlip >= 0) ++FRotateFlip;
  return FRotateFlip;
}
