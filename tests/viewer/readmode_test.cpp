// The reading modes without a window: the pairing of two pages, its caption,
// the keys of the modes and right to left, and the store of each book's mode.
#include "viewer/readmode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "tempdir.h"
#include "viewer/bookmodes.h"

namespace {

constexpr TPageShape T = TPageShape::Tall, W = TPageShape::Wide, U = TPageShape::Unknown;

struct PairingCase {
  const char* name;
  int count;
  std::vector<TPageShape> shapes;
  bool shifted;
  std::vector<TSpread> spreads;  // every spread of the chapter, in order
};

void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }

class PairingTable : public ::testing::TestWithParam<PairingCase> {};

// Each page's spread, and walking on from the last page of a spread reaches the next one.
TEST_P(PairingTable, EveryPageInItsSpread) {
  const PairingCase& c = GetParam();
  std::vector<TSpread> walked;
  for (int page = 0; page < c.count;) {
    const TSpread s = SpreadOf(page, c.count, c.shapes, c.shifted);
    ASSERT_TRUE(s.Holds(page)) << page;
    if (s.Second >= 0) {
      EXPECT_EQ(SpreadOf(s.Second, c.count, c.shapes, c.shifted), s);
    }
    walked.push_back(s);
    page = s.Last() + 1;
  }
  EXPECT_EQ(walked, c.spreads);
}

INSTANTIATE_TEST_SUITE_P(
    Books, PairingTable,
    ::testing::Values(
        // The cover alone, then 2-3, 4-5 (pages counted from 1).
        PairingCase{"cover", 5, {}, false, {{0, -1}, {1, 2}, {3, 4}}},
        // An even count leaves the last page alone.
        PairingCase{"last alone", 4, {}, false, {{0, -1}, {1, 2}, {3, -1}}},
        // Shifted by one: 1-2, 3-4, 5.
        PairingCase{"shifted", 5, {}, true, {{0, 1}, {2, 3}, {4, -1}}},
        // A wide page stands alone, and the page before it too; the pairs after it go on.
        PairingCase{"wide", 7, {T, T, T, W, T, T, T}, false, {{0, -1}, {1, 2}, {3, -1}, {4, 5}, {6, -1}}},
        PairingCase{"wide breaks a pair", 6, {T, T, W, T, T, T}, false, {{0, -1}, {1, -1}, {2, -1}, {3, 4}, {5, -1}}},
        // Shapes not known yet are read as tall.
        PairingCase{"unknown", 5, {U, U, U}, false, {{0, -1}, {1, 2}, {3, 4}}},
        PairingCase{"one page", 1, {}, true, {{0, -1}}},
        PairingCase{"wide cover shifted", 4, {W}, true, {{0, -1}, {1, 2}, {3, -1}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(ReadModeTest, OutsideTheChapterNoSpread) {
  EXPECT_EQ(SpreadOf(-1, 5, {}, false), TSpread{});
  EXPECT_EQ(SpreadOf(5, 5, {}, false), TSpread{});
  EXPECT_EQ(SpreadOf(0, 0, {}, false), TSpread{});
}

TEST(ReadModeTest, CaptionsCountFromOne) {
  EXPECT_EQ(SpreadCaption({1, 2}, 5), u"第2-3页/共5页");
  EXPECT_EQ(SpreadCaption({0, -1}, 5), u"第1页/共5页");
  EXPECT_EQ(SpreadCaption({10, 11}, 120), u"第11-12页/共120页");
}

TEST(ReadModeTest, ShapesAndStoredNumbers) {
  EXPECT_EQ(ShapeOf(2200, 1500), TPageShape::Wide);
  EXPECT_EQ(ShapeOf(1500, 2200), TPageShape::Tall);
  EXPECT_EQ(ShapeOf(800, 800), TPageShape::Tall);  // a square page pairs
  EXPECT_EQ(ShapeOf(0, 800), TPageShape::Unknown);
  EXPECT_EQ(ReadModeFromNumber(0), TReadMode::Single);
  EXPECT_EQ(ReadModeFromNumber(1), TReadMode::Continuous);
  EXPECT_EQ(ReadModeFromNumber(2), TReadMode::Double);
  EXPECT_EQ(ReadModeFromNumber(7), TReadMode::Single);
  EXPECT_EQ(ReadModeFromNumber(-1), TReadMode::Single);
}

// Keys as shortcut values: the virtual-key code plus kShift / kCtrl.
TEST(ReadModeTest, KeysOfTheModesAndRightToLeft) {
  constexpr TShortCut kLeft = 0x25, kRight = 0x27, kD = 0x44, kM = 0x4D, kW = 0x57, kBack = 0x08;
  const TViewerHotKeys none;
  struct Case {
    TShortCut key;
    bool rtl;
    TViewerCommand command;
  } cases[] = {
      {kLeft, false, TViewerCommand::PriorPage},
      {kRight, false, TViewerCommand::NextPage},
      {kLeft, true, TViewerCommand::NextPage},  // right to left: Left goes forward
      {kRight, true, TViewerCommand::PriorPage},
      {kBack, true, TViewerCommand::PriorPage},  // Backspace is back in both
      {0x20, true, TViewerCommand::ScrollNext},  // Space reads on
      {kD, false, TViewerCommand::ToggleDouble},
      {kD | kShift, true, TViewerCommand::ShiftPairing},
      {kD | kCtrl, false, TViewerCommand::None},
      {kW, false, TViewerCommand::None},  // no strip here
      {kM, false, TViewerCommand::ToggleRightToLeft},
      {kM, true, TViewerCommand::ToggleRightToLeft},
      {0, true, TViewerCommand::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << (c.rtl ? " rtl" : ""));
    EXPECT_EQ(ReadingCommandForKey(c.key, none, c.rtl), c.command);
  }
  // A hot key wins as saved: D for the next page, Left for the previous one also right to left.
  TViewerHotKeys hot;
  hot.NextPage = kD;
  hot.PiorPage = kLeft;
  EXPECT_EQ(ReadingCommandForKey(kD, hot, false), TViewerCommand::NextPage);
  EXPECT_EQ(ReadingCommandForKey(kLeft, hot, true), TViewerCommand::PriorPage);
  EXPECT_EQ(ReadingCommandForKey(kRight, hot, true), TViewerCommand::PriorPage);
}

TEST(ReadModeTest, SidesMirrorRightToLeft) {
  EXPECT_EQ(TurnForSide(1, false), 1);
  EXPECT_EQ(TurnForSide(-1, false), -1);
  EXPECT_EQ(TurnForSide(-1, true), 1);
  EXPECT_EQ(TurnForSide(1, true), -1);
  // Clicks by thirds of a view 900 wide: the left third back, or right to left the right third.
  const struct {
    int x;
    bool rtl;
    int turn;
  } clicks[] = {{0, false, -1}, {299, false, -1}, {300, false, 1}, {899, false, 1},
                {899, true, -1}, {600, true, -1}, {599, true, 1}, {0, true, 1}};
  for (const auto& c : clicks) EXPECT_EQ(ClickTurnFor(c.x, 900, c.rtl), c.turn) << c.x << (c.rtl ? " rtl" : "");
}

class BookModesTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  std::string path_ = dir_ / kBookModesFile;
};

// Kept across openings, the most recent last; a change of nothing writes nothing.
TEST_F(BookModesTest, KeptPerBookAndWrittenOnlyWhenChanged) {
  {
    TBookModes modes(path_);
    EXPECT_FALSE(modes.Find("http://a/1/"));
    modes.Set("http://a/1/", {TReadMode::Double, true, false});
    modes.Set("http://a/2/", {TReadMode::Single, false, true});
    modes.Set("http://a/1/", {TReadMode::Double, true, true});
  }
  EXPECT_EQ(testsupport::ReadFile(path_), "0\t0\t1\thttp://a/2/\n2\t1\t1\thttp://a/1/\n");
  TBookModes again(path_);
  EXPECT_EQ(again.Find("http://a/1/"), (TBookReadMode{TReadMode::Double, true, true}));
  EXPECT_EQ(again.Find("http://a/2/"), (TBookReadMode{TReadMode::Single, false, true}));
  // The same mode again writes nothing: here nothing could be written (a
  // folder stands in the file's place), and only a change says so.
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_NO_THROW(again.Set("http://a/1/", {TReadMode::Double, true, true}));
  EXPECT_THROW(again.Set("http://a/1/", {TReadMode::Single, true, true}), platform::FileError);
  EXPECT_EQ(again.Find("http://a/1/")->Mode, TReadMode::Single);  // it still holds for this run
}

// Lines that do not read are skipped and the rest kept; a later line of a book wins.
TEST_F(BookModesTest, HostileLinesSkipped) {
  const std::string text =
      "2\t1\t0\thttp://ok/1/\r\n"
      "3\t0\t0\thttp://bad-mode/\n"
      "1\t2\t0\thttp://bad-flag/\n"
      "1\t0\thttp://short/\n"
      "0\t0\t0\t\n"
      "0\t0\t0\thttp://tab/\tin\n"
      "\n"
      "1\t0\t1\thttp://ok/2/\n"
      "0\t0\t0\thttp://ok/1/";
  testsupport::WriteFile(path_, text);
  TBookModes modes(path_);
  EXPECT_EQ(modes.Count(), 2u);
  EXPECT_EQ(modes.Find("http://ok/1/"), (TBookReadMode{}));
  EXPECT_EQ(modes.Find("http://ok/2/"), (TBookReadMode{TReadMode::Continuous, false, true}));
  // An address with a line break or nothing at all is never written.
  modes.Set("http://x/\nother", {TReadMode::Double, false, false});
  modes.Set("", {TReadMode::Double, false, false});
  EXPECT_EQ(modes.Count(), 2u);
}

TEST_F(BookModesTest, OldestBooksGoPastTheLimit) {
  std::vector<TBookModes::Entry> many;
  for (size_t i = 0; i < TBookModes::kMaxBooks + 5; ++i) many.push_back({"http://b/" + std::to_string(i), {}});
  testsupport::WriteFile(path_, TBookModes::Format(many));
  TBookModes modes(path_);
  EXPECT_EQ(modes.Count(), TBookModes::kMaxBooks);
  EXPECT_FALSE(modes.Find("http://b/4"));
  EXPECT_TRUE(modes.Find("http://b/5"));
  modes.Set("http://new/", {TReadMode::Double, false, false});
  EXPECT_EQ(modes.Count(), TBookModes::kMaxBooks);
  EXPECT_FALSE(TBookModes(path_).Find("http://b/5"));
}

}  // namespace
