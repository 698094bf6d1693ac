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
  TZoneRect image;  // FImageRect before the notch
  bool scrolled;
  int top_after, turn;
};

void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class WheelTable : public ::testing::TestWithParam<WheelCase> {};

// The picture is drawn at (0, 0)-(600, 850) on a 639-pixel panel.
TEST_P(WheelTable, ScrollLimitsAndTurns) {
  const WheelCase& c = GetParam();
  TPageTurnState s;
  s.Wheel = c.mode;
  s.FImageRect = c.image;
  const auto r = s.WheelNotch(c.up, c.image, 639);
  EXPECT_EQ(r.Scrolled, c.scrolled);
  EXPECT_EQ(s.FScrolled, c.scrolled);
  EXPECT_EQ(s.FImageRect.Top, c.top_after);
  EXPECT_EQ(s.FImageRect.Bottom - s.FImageRect.Top, 850);
  EXPECT_EQ(r.Turn, c.turn);
}

using WM = TPageTurnState::WheelMode;
INSTANTIATE_TEST_SUITE_P(
    Notches, WheelTable,
    ::testing::Values(WheelCase{"UpAtTop", WM::Scroll, true, {0, 0, 600, 850}, true, 50, 0},
                      // The top already 20 pixels below the panel's: nothing.
                      WheelCase{"UpBelowTop", WM::Scroll, true, {0, 20, 600, 870}, false, 20, 0},
                      WheelCase{"Down", WM::Scroll, false, {0, 0, 600, 850}, true, -50, 0},
                      // The bottom already above the panel's bottom: nothing.
                      WheelCase{"DownAboveBottom", WM::Scroll, false, {0, -250, 600, 600}, false, -250, 0},
                      WheelCase{"TurnBack", WM::TurnPages, true, {0, 0, 600, 850}, false, 0, -1},
                      WheelCase{"TurnOn", WM::TurnPages, false, {0, 0, 600, 850}, false, 0, 1}),
    [](const ::testing::TestParamInfo<WheelCase>& i) { return std::string(i.param.name); });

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
      {"Space", 0x20, C::NextPage},
      {"Shift+Space", kShift + 0x20, C::PriorPage},
      {"PageDown", 0x22, C::NextPage},
      {"PageUp", 0x21, C::PriorPage},
      {"Down", 0x28, C::NextPage},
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
