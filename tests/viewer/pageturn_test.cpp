// The viewer's rules without a window: zones, pointer moves, wheel, drag,
// rotation, the two switches and the keys.
#include "viewer/pageturn.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct LayoutCase {
  int width, height;
  TZoneRect left, right;
  int next_left, top;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class HotZoneTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HotZoneTable, ZonesAndButtons) {
  const LayoutCase& c = GetParam();
  const THotZones z = LayoutHotZonesFor(c.width, c.height, 80, 80, 28);
  EXPECT_EQ(z.LeftZone, c.left);
  EXPECT_EQ(z.RightZone, c.right);
  EXPECT_EQ(z.ToolZone, (TZoneRect{0, 0, c.width, 28}));
  EXPECT_EQ(z.PiorPageLeft, 30);
  EXPECT_EQ(z.NextPageLeft, c.next_left);
  EXPECT_EQ(z.PageButtonsTop, c.top);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HotZoneTable,
                         ::testing::Values(LayoutCase{1200, 800, {0, 0, 200, 800}, {1000, 0, 1200, 800}, 1090, 360},
                                           // The opening size: 1108 div 6 = 184.
                                           LayoutCase{1108, 639, {0, 0, 184, 639}, {920, 0, 1108, 639}, 998, 279},
                                           LayoutCase{1000, 760, {0, 0, 166, 760}, {830, 0, 1000, 760}, 890, 340}));

// Pointer moves from the opening on: the large page buttons start shown and stay
// so until a side zone is entered; from then on they show only inside one.
TEST(PageTurnTest, PageButtonsFollowTheSideZonesOnceEntered) {
  TPageTurnState s;
  s.Zones = LayoutHotZonesFor(1200, 800, 80, 80, 28);
  struct Step {
    int x, y;
    bool changed, shown;
  };
  const Step steps[] = {
      {600, 400, false, true},   // across the middle first: unchanged
      {700, 100, false, true},
      {100, 400, false, true},   // into the left zone: already shown
      {600, 400, true, false},   // out again: hidden
      {1100, 400, true, true},   // the right zone
      {1199, 799, false, true},  // its last pixel
      {1200, 400, true, false},  // right of it
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << st.x << "," << st.y);
    EXPECT_EQ(s.PointerMoved(st.x, st.y), st.changed);
    EXPECT_EQ(s.FPageButtonsShown, st.shown);
  }
  EXPECT_TRUE(s.ToolsShownAt(300, 27));
  EXPECT_FALSE(s.ToolsShownAt(300, 28));
}

struct WheelCase {
  const char* name;
  TPageTurnState::WheelMode mode;
  bool up;
  TZoneRect image;  // the page as drawn before the notch
  int top_after, turn;
};

void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class WheelTable : public ::testing::TestWithParam<WheelCase> {};

// An 850-pixel page in a view from 28 (below the tool bar) to 639: a notch
// scrolls 50 pixels, never past the page's edge, and turns at the edge.
TEST_P(WheelTable, ScrollsToTheEdgeThenTurns) {
  const WheelCase& c = GetParam();
  TPageTurnState s;
  s.Wheel = c.mode;
  s.FImageRect = c.image;
  const TScrollStep r = s.WheelNotch(c.up, c.image, TPageSpan{c.image.Top, c.image.Bottom, 28, 639});
  EXPECT_EQ(r.Scroll, c.top_after - c.image.Top);
  EXPECT_EQ(s.FScrolled, r.Scroll != 0);
  EXPECT_EQ(s.FImageRect.Top, c.top_after);
  EXPECT_EQ(s.FImageRect.Bottom - s.FImageRect.Top, 850);
  EXPECT_EQ(r.Turn, c.turn);
}

using WM = TPageTurnState::WheelMode;
INSTANTIATE_TEST_SUITE_P(
    Notches, WheelTable,
    ::testing::Values(WheelCase{"Down", WM::Scroll, false, {0, 28, 600, 878}, -22, 0},
                      // 20 pixels below the view: only those.
                      WheelCase{"DownToTheBottom", WM::Scroll, false, {0, -191, 600, 659}, -211, 0},
                      // The bottom shows: the next page.
                      WheelCase{"DownAtTheBottom", WM::Scroll, false, {0, -211, 600, 639}, -211, 1},
                      WheelCase{"Up", WM::Scroll, true, {0, -211, 600, 639}, -161, 0},
                      WheelCase{"UpToTheTop", WM::Scroll, true, {0, 0, 600, 850}, 28, 0},
                      // The top shows: the page before.
                      WheelCase{"UpAtTheTop", WM::Scroll, true, {0, 28, 600, 878}, 28, -1},
                      WheelCase{"UpDraggedBelowTheTop", WM::Scroll, true, {0, 100, 600, 950}, 100, -1},
                      WheelCase{"TurnBack", WM::TurnPages, true, {0, -100, 600, 750}, -100, -1},
                      WheelCase{"TurnOn", WM::TurnPages, false, {0, 28, 600, 878}, 28, 1}),
    [](const ::testing::TestParamInfo<WheelCase>& i) { return std::string(i.param.name); });

// Scroll, then turn, for a key step (90 % of the view) in a 500-pixel view.
TEST(PageScrollTest, KeyStepsScrollATallPageBeforeTheyTurn) {
  struct Case {
    const char* what;
    int direction, top, bottom;
    int scroll, turn;
  } cases[] = {
      {"at the top: 450 up", 1, 0, 1200, -450, 0},
      {"near the bottom: only what is hidden", 1, -600, 600, -100, 0},
      {"the bottom shows: turn on", 1, -700, 500, 0, 1},
      {"a page that fits turns at once", 1, 100, 400, 0, 1},
      {"back at the bottom: 450 down", -1, -700, 500, 450, 0},
      {"back near the top", -1, -100, 1100, 100, 0},
      {"back at the top: the page before", -1, 0, 1200, 0, -1},
      {"a page wider than tall but low fits", -1, 0, 300, 0, -1},
  };
  for (const Case& c : cases) {
    const TScrollStep r = ScrollOrTurn(c.direction, TPageSpan{c.top, c.bottom, 0, 500});
    EXPECT_EQ(r.Scroll, c.scroll) << c.what;
    EXPECT_EQ(r.Turn, c.turn) << c.what;
  }
  // A view of one pixel still moves.
  EXPECT_EQ(ScrollOrTurn(1, TPageSpan{0, 100, 0, 1}).Scroll, -1);
  // Extreme positions do not overflow.
  EXPECT_EQ(ScrollOrTurn(1, TPageSpan{-2000000000, 2000000000, 0, 500}).Scroll, -450);
}

TEST(PageScrollTest, BottomPlacementAndScrollBar) {
  const TPageSpan view{0, 0, 28, 520};
  EXPECT_EQ(TopShowingBottom(view, 850, 28), 520 - 850);
  EXPECT_EQ(TopShowingBottom(view, 400, 28), 28);  // fits: where it was laid out
  TScrollBarState bar = ScrollBarFor(TPageSpan{28, 878, 28, 520});
  EXPECT_TRUE(bar.Shown);
  EXPECT_EQ(bar.Maximum, 850 - 492);
  EXPECT_EQ(bar.Value, 0);
  EXPECT_EQ(bar.PageStep, 492);
  bar = ScrollBarFor(TPageSpan{-330, 520, 28, 520});
  EXPECT_EQ(bar.Value, 358);
  EXPECT_EQ(TopForScrollValue(TPageSpan{0, 0, 28, 520}, 358), -330);
  EXPECT_EQ(ScrollBarFor(TPageSpan{-500, 350, 28, 520}).Value, 358);  // dragged past the bottom
  EXPECT_FALSE(ScrollBarFor(TPageSpan{28, 500, 28, 520}).Shown);
}

TEST(PageTurnTest, DragMovesWithoutBoundsAndOnlyInDragMode) {
  TPageTurnState s;
  const TZoneRect drawn{100, 0, 700, 850};
  s.Press(50, 10, drawn);  // beside the picture: no drag
  EXPECT_FALSE(s.FDragging);
  s.Press(150, 10, drawn);
  ASSERT_TRUE(s.FDragging);
  EXPECT_TRUE(s.DragTo(-2000, 30));
  EXPECT_EQ(s.FImageRect, (TZoneRect{-2050, 20, -1450, 870}));
  s.Release();
  EXPECT_FALSE(s.DragTo(0, 0));
  s.Click = TPageTurnState::ClickMode::TurnPage;
  s.Press(150, 10, drawn);
  EXPECT_FALSE(s.FDragging);
}

// Each press is one quarter turn of the picture as it is (code 3 left, code 1
// right, never a mirror code), and the orientation comes round after four.
TEST(PageTurnTest, RotationTurnsAQuarterEachPress) {
  TPageTurnState s;
  std::vector<int> codes, orientation;
  for (int i = 0; i < 5; ++i) {
    codes.push_back(s.RotateRight());
    orientation.push_back(s.FRotateFlip);
  }
  EXPECT_EQ(codes, std::vector<int>({1, 1, 1, 1, 1}));
  EXPECT_EQ(orientation, std::vector<int>({1, 2, 3, 0, 1}));
  codes.clear();
  orientation.clear();
  for (int i = 0; i < 2; ++i) {
    codes.push_back(s.RotateLeft());
    orientation.push_back(s.FRotateFlip);
  }
  EXPECT_EQ(codes, std::vector<int>({3, 3}));
  EXPECT_EQ(orientation, std::vector<int>({0, 3}));
}

TEST(PageTurnTest, SwitchesGiveTheirHints) {
  TPageTurnState s;
  EXPECT_EQ(std::u16string(s.AutoPlayHint()), u"自动翻页");
  EXPECT_TRUE(s.ToggleAutoPlay());
  EXPECT_EQ(std::u16string(s.AutoPlayHint()), u"手动翻页");
  EXPECT_EQ(std::u16string(s.FullScreenHint()), u"全屏");
  EXPECT_TRUE(s.ToggleFullScreen());
  EXPECT_EQ(std::u16string(s.FullScreenHint()), u"普通");
  EXPECT_FALSE(s.ToggleFullScreen());
  // Auto-play moves on until the last page and then does nothing.
  EXPECT_EQ(TPageTurnState::AutoPlayTarget(0, 40), 1);
  EXPECT_EQ(TPageTurnState::AutoPlayTarget(39, 40), -1);
  EXPECT_EQ(TPageTurnState::AutoPlayTarget(-1, 0), -1);
}

// Keys as shortcut values (virtual-key code plus 8192 Shift, 16384 Ctrl, 32768 Alt).
TEST(PageTurnTest, KeysGiveTheirCommands) {
  using C = TViewerCommand;
  // Ctrl+Up and Ctrl+Down as the zoom keys, Ctrl+P and Right as the turns: the
  // saved modifiers count, and a hot key wins over a reading key.
  const TViewerHotKeys hot{static_cast<TShortCut>(kCtrl + 'P'), 0x27, static_cast<TShortCut>(kCtrl + 0x26),
                           static_cast<TShortCut>(kCtrl + 0x28)};
  struct Case {
    const char* what;
    int pressed;
    C command;
  } cases[] = {
      {"Space", 0x20, C::ScrollNext},
      {"Shift+Space", kShift + 0x20, C::ScrollPrior},
      {"PageDown", 0x22, C::ScrollNext},
      {"PageUp", 0x21, C::ScrollPrior},
      {"Down", 0x28, C::ScrollNext},
      {"Up", 0x26, C::ScrollPrior},
      {"F5", 0x74, C::Refresh},
      {"F11", 0x7A, C::FullScreen},
      {"Left", 0x25, C::PriorPage},
      {"Backspace", 0x08, C::PriorPage},
      {"Home", 0x24, C::FirstPage},
      {"End", 0x23, C::LastPage},
      {"+ (Shift with =)", kShift + 0xBB, C::ZoomIn},
      {"=", 0xBB, C::ZoomIn},
      {"Ctrl+=", kCtrl + 0xBB, C::ZoomIn},
      {"keypad +", 0x6B, C::ZoomIn},
      {"-", 0xBD, C::ZoomOut},
      {"keypad -", 0x6D, C::ZoomOut},
      {"Ctrl+-", kCtrl + 0xBD, C::ZoomOut},
      {"Escape", 0x1B, C::Close},
      {"[", 0xDB, C::RotateLeft},
      {"]", 0xDD, C::RotateRight},
      {"{ (Shift with [)", kShift + 0xDB, C::None},
      {"Ctrl+Down: the zoom-out hot key", kCtrl + 0x28, C::ZoomOut},
      {"Ctrl+Up: the zoom-in hot key", kCtrl + 0x26, C::ZoomIn},
      {"Ctrl+P", kCtrl + 'P', C::PriorPage},
      {"P alone is no hot key", 'P', C::None},
      {"Right: saved for the next page", 0x27, C::NextPage},
      {"Alt+Right", kAlt + 0x27, C::None},
      {"Ctrl+Left", kCtrl + 0x25, C::None},
      {"Alt++", kAlt + kShift + 0xBB, C::None},
      {"Shift+Escape", kShift + 0x1B, C::None},
      {"a key without a code", 0, C::None},
      {"A", 'A', C::None},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandForKey(static_cast<TShortCut>(c.pressed), hot), c.command) << c.what;
  // Without hot keys Right turns forward and Ctrl+Down does nothing.
  EXPECT_EQ(CommandForKey(0x27, {}), C::NextPage);
  EXPECT_EQ(CommandForKey(kCtrl + 0x28, {}), C::None);
}

}  // namespace
