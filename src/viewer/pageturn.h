#pragma once
// The viewer's decisions without a window: where the pointer zones and large page
// buttons go, how the wheel and a drag move the picture, the rotate-flip cycle,
// the auto-play and full-screen switches and what a key does (a page turn is the
// picture buffers' own: TPictureBuffers::Turn; what the viewer shows of the
// chapter is TPageState's). The window reads its widgets, calls here and applies.
#include <string>

#include "common/shortcutvalue.h"
#include "viewer/pagescroll.h"

// A rectangle as the window system keeps it: right and bottom lie outside.
struct TZoneRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  TZoneRect Moved(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
  bool operator==(const TZoneRect&) const = default;
};

// Where the large page buttons go and the zones that reveal them and the tool bar.
struct THotZones {
  TZoneRect LeftZone, RightZone, ToolZone;
  int PiorPageLeft = 0, NextPageLeft = 0, PageButtonsTop = 0;
};
THotZones LayoutHotZonesFor(int width, int height, int button_width, int button_height, int tools_height);

// What a key does in the viewer.
// ScrollNext and ScrollPrior scroll a page taller than the view before they
// turn (ScrollOrTurn); PriorPage and NextPage turn at once.
enum class TViewerCommand {
  None, PriorPage, NextPage, ScrollPrior, ScrollNext, FirstPage, LastPage, ZoomIn, ZoomOut, RotateLeft, RotateRight,
  Refresh, FullScreen, Close,
  // The reading modes' keys (ReadingCommandForKey).
  ToggleDouble, ToggleRightToLeft, ShiftPairing
};
// The hot keys of the settings, as shortcut values (0: none).
struct TViewerHotKeys {
  TShortCut PiorPage = 0, NextPage = 0, Large = 0, Small = 0;
};
// The command of the key `pressed` (a shortcut value, 0 for a key without one).
// A hot key wins with exactly the modifiers it was saved with; then the reading
// keys: Space, PageDown, Down scroll on, then turn; Shift+Space, PageUp, Up
// scroll back, then turn; Right next page, Left and Backspace previous at once;
// Home, End; "+" and "=" (main keys or keypad) zoom in, "-" zoom out, also with
// Ctrl; "[" and "]" turn the page left and right; F5 refreshes, F11 toggles
// full screen; Escape closes (the window leaves full screen first). Anything
// else is left to the widgets.
TViewerCommand CommandForKey(TShortCut pressed, const TViewerHotKeys& hot);

// The scroll step of one wheel notch, in pixels.
inline constexpr int kWheelStep = 50;

// The window's own state and its rules.
class TPageTurnState {
 public:
  enum class WheelMode { TurnPages, Scroll };  // "翻页" / "屏幕内滚屏"
  enum class ClickMode { TurnPage, Drag };     // "翻页" / "拖曳图片"

  bool FDragging = false;
  bool FScrolled = false;  // the page was scrolled since it was laid out
  int FLastX = 0, FLastY = 0;
  TZoneRect FImageRect;    // the window's copy of the picture's rectangle
  THotZones Zones;
  bool FPageButtonsShown = true;
  bool FSideZoneEntered = false;  // the pointer has been in a side zone once
  int FRotateFlip = 0;
  bool FAutoPlay = false;
  // The page on its way is shown at its bottom (a step back turned to it).
  bool FPlaceAtBottom = false;
  bool FFullScreen = false;
  WheelMode Wheel = WheelMode::Scroll;
  ClickMode Click = ClickMode::Drag;

  // Pointer move on the work panel: true when the large page buttons change.
  // They stay as they are until the pointer first enters a side zone.
  bool PointerMoved(int x, int y);
  bool ToolsShownAt(int x, int y) const { return Zones.ToolZone.Contains(x, y); }
  // A drag step: true when the picture moved.
  bool DragTo(int x, int y);
  // A left press at (x, y) over the picture drawn at `draw_rect`: starts a drag in drag mode.
  void Press(int x, int y, const TZoneRect& draw_rect);
  void Release() { FDragging = false; }

  // One wheel notch (up: towards the user's top) on the page drawn at
  // `draw_rect` in the view of `span`. In scroll mode the page moves
  // `kWheelStep` until its edge shows, and a notch at that edge turns (the
  // previous page shown at its bottom); in page mode every notch turns.
  // FImageRect follows a scroll.
  TScrollStep WheelNotch(bool up, const TZoneRect& draw_rect, const TPageSpan& span);

  // A quarter turn of the page shown: answers the rotate-flip code that turns
  // the picture as it is (3: 90° anticlockwise, 1: 90° clockwise) and keeps the
  // page's orientation in FRotateFlip (quarter turns clockwise from its own, 0
  // to 3). Never a mirror code: turning left mirrors nothing.
  int RotateLeft();
  int RotateRight();

  // A click at `x` on a panel `width` wide in click-turn mode: -1 on the left
  // third (back), +1 on the right two thirds (on).
  static int ClickTurn(int x, int width) { return x < width / 3 ? -1 : 1; }
  bool ToggleAutoPlay() { return FAutoPlay = !FAutoPlay; }
  bool ToggleFullScreen() { return FFullScreen = !FFullScreen; }
  // The hints of the two switches (UTF-16 texts for the tool bar).
  const char16_t* AutoPlayHint() const { return FAutoPlay ? u"手动翻页" : u"自动翻页"; }
  const char16_t* FullScreenHint() const { return FFullScreen ? u"普通" : u"全屏"; }
  // The entry an auto-play tick selects, or -1 on the last page (nothing happens).
  static int AutoPlayTarget(int selected, int count) { return selected < count - 1 ? selected + 1 : -1; }
};
