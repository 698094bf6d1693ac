/*
 * Works out where the viewer's pointer zones and large page buttons go and which command a key
 * gives, and keeps TPageTurnState's rules for pointer moves, drags, wheel notches and quarter
 * turns. The window calls these with its widgets' sizes and positions and applies what they
 * answer. TPageTurnState holds the state that must last between events: the drag's last point, the
 * picture's rectangle and the rotation.
 */
#include "viewer/pageturn.h"

#include <algorithm>

// The side zones are the outer sixths, with right and bottom outside: for width 605, 605 / 6 is
// 100, so LeftZone is 0 to 100 and RightZone is 500 to 605. The buttons sit 30 pixels in from each
// edge and are centred in height: height 400 and button_height 60 give a top of 200 - 30 = 170.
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

namespace {

// Virtual-key codes of the reading keys.
enum : int {
  vkBack = 0x08, vkEscape = 0x1B, vkSpace = 0x20, vkPrior = 0x21, vkNext = 0x22, vkEnd = 0x23, vkHome = 0x24,
  vkLeft = 0x25, vkUp = 0x26, vkRight = 0x27, vkDown = 0x28, vkAdd = 0x6B, vkSubtract = 0x6D,
  vkF5 = 0x74, vkF11 = 0x7A, vkOemPlus = 0xBB, vkOemMinus = 0xBD, vkOemOpenBracket = 0xDB, vkOemCloseBracket = 0xDD,
};

}  // namespace

// Hot keys are compared with the whole shortcut value, modifiers included, and before any built-in
// key. A hot key saved as plain Right therefore takes precedence over the built-in NextPage.
TViewerCommand CommandForKey(TShortCut pressed, const TViewerHotKeys& hot) {
  if (pressed == 0) return TViewerCommand::None;
  if (pressed == hot.PiorPage) return TViewerCommand::PriorPage;
  if (pressed == hot.NextPage) return TViewerCommand::NextPage;
  if (pressed == hot.Large) return TViewerCommand::ZoomIn;
  if (pressed == hot.Small) return TViewerCommand::ZoomOut;
  // The low byte is the virtual key and the remaining bits come from kShortCutModifiers, so the
  // tests below can allow some modifiers for each key.
  const int vk = pressed & 0xFF;
  const TShortCut mods = pressed & kShortCutModifiers;
  // Zooming also with Ctrl, as in other viewers; "+" is Shift with "=" on the
  // main keys of a US keyboard.
  if (vk == vkOemPlus || vk == vkAdd)
    return (mods & ~(kShift | kCtrl)) == 0 ? TViewerCommand::ZoomIn : TViewerCommand::None;
  // Minus allows only Ctrl, while plus also allows Shift, because "+" needs Shift on the main
  // keys.
  if (vk == vkOemMinus || vk == vkSubtract) return (mods & ~kCtrl) == 0 ? TViewerCommand::ZoomOut : TViewerCommand::None;
  // Shift+Space is tested before the rule below, which turns every other combination into None.
  if (vk == vkSpace && mods == kShift) return TViewerCommand::ScrollPrior;
  // The other reading keys only alone: a combination belongs to the desktop.
  if (mods != 0) return TViewerCommand::None;
  switch (vk) {
    case vkSpace: case vkNext: case vkDown:
      return TViewerCommand::ScrollNext;
    case vkPrior: case vkUp:
      return TViewerCommand::ScrollPrior;
    case vkRight:
      return TViewerCommand::NextPage;
    case vkLeft: case vkBack:
      return TViewerCommand::PriorPage;
    case vkF5:
      return TViewerCommand::Refresh;
    case vkF11:
      return TViewerCommand::FullScreen;
    case vkHome:
      return TViewerCommand::FirstPage;
    case vkEnd:
      return TViewerCommand::LastPage;
    case vkOemOpenBracket:
      return TViewerCommand::RotateLeft;
    case vkOemCloseBracket:
      return TViewerCommand::RotateRight;
    case vkEscape:
      return TViewerCommand::Close;
    default:
      return TViewerCommand::None;
  }
}

// Until the pointer has been in a side zone once, nothing changes, so the buttons keep their
// initial shown state. After that, the answer is true only when being inside a zone differs from
// what is shown.
bool TPageTurnState::PointerMoved(int x, int y) {
  const bool inside = Zones.LeftZone.Contains(x, y) || Zones.RightZone.Contains(x, y);
  if (inside) FSideZoneEntered = true;
  if (!FSideZoneEntered || inside == FPageButtonsShown) return false;
  FPageButtonsShown = inside;
  return true;
}

// Each step moves FImageRect by the distance from the last point and then stores the new point, so
// the steps add up to the whole drag.
bool TPageTurnState::DragTo(int x, int y) {
  if (!FDragging) return false;
  FImageRect = FImageRect.Moved(x - FLastX, y - FLastY);
  FLastX = x;
  FLastY = y;
  return true;
}

// FImageRect takes draw_rect even when the press misses the picture. A drag only starts inside the
// picture.
void TPageTurnState::Press(int x, int y, const TZoneRect& draw_rect) {
  if (Click != ClickMode::Drag) return;
  FImageRect = draw_rect;
  if (!FImageRect.Contains(x, y)) return;
  FLastX = x;
  FLastY = y;
  FDragging = true;
}

// Page mode only turns, by -1 or +1. Scroll mode leaves the step to ScrollOrTurn, and only a
// non-zero Scroll moves FImageRect vertically from draw_rect and marks the page as scrolled.
TScrollStep TPageTurnState::WheelNotch(bool up, const TZoneRect& draw_rect, const TPageSpan& span) {
  if (Wheel == WheelMode::TurnPages) return {0, up ? -1 : 1};
  const TScrollStep r = ScrollOrTurn(up ? -1 : 1, span, kWheelStep);
  if (r.Scroll != 0) {
    FImageRect = draw_rect.Moved(0, r.Scroll);
    FScrolled = true;
  }
  return r;
}

int TPageTurnState::RotateLeft() {
  // Adding 3 modulo 4 is one step back that stays within 0 to 3, for example 0 becomes 3.
  FRotateFlip = (FRotateFlip + 3) % 4;
  return 3;
}

int TPageTurnState::RotateRight() {
  FRotateFlip = (FRotateFlip + 1) % 4;
  return 1;
}
