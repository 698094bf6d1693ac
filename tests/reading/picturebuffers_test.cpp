// The picture buffers: which shift and prefetch level a page request takes by
// what the buffers hold, and the turn as one step of the buffers.
#include "reading/picturebuffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TurnCase {
  const char* name;
  int old_page, new_page;
  TBufferPages buffers;
  int shift, level, shown;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class PageTurnTable : public ::testing::TestWithParam<TurnCase> {};

TEST_P(PageTurnTable, ShiftLevelAndShownPage) {
  const TurnCase& c = GetParam();
  const TPageTurn t = PageTurnFor(c.old_page, c.new_page, c.buffers);
  EXPECT_EQ(t.Shift, c.shift);
  EXPECT_EQ(t.PrefetchLevel, c.level);
  EXPECT_EQ(t.ShownPage, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, PageTurnTable,
    ::testing::Values(
        // Next with its page buffered: shown at once, the worker fetches the new next and prior.
        TurnCase{"NextBuffered", 3, 4, {2, 3, 4}, 1, 2, 4},
        // Previous with its page buffered: shown at once, only the new prior is fetched.
        TurnCase{"PriorBuffered", 3, 2, {2, 3, 4}, -1, 1, 2},
        // The worker has not stored the next page yet: shifted, then fetched like a jump.
        TurnCase{"NextNotYetThere", 3, 4, {2, 3, -1}, 1, 3, -1},
        // Rapid turns: the next buffer still holds an older page, which is never shown.
        TurnCase{"NextStale", 6, 7, {3, 4, 5}, 1, 3, -1},
        TurnCase{"PriorStale", 6, 5, {3, 4, 5}, -1, 3, -1},
        // Back to the first page with nothing before it buffered.
        TurnCase{"PriorEmpty", 1, 0, {-1, 1, 2}, -1, 3, -1},
        // Two pages on is a jump: no shift, everything fetched.
        TurnCase{"Jump", 0, 2, {-1, 0, 1}, 0, 3, -1},
        // The same page again (refresh, maximising).
        TurnCase{"SamePage", 4, 4, {3, 4, 5}, 0, 3, -1}),
    [](const ::testing::TestParamInfo<TurnCase>& i) { return std::string(i.param.name); });

TEST(PageTurnTest, ShiftMovesTheBuffersOneWay) {
  const TBufferPages b{2, 3, 4};
  const TBufferPages fwd = Shifted(b, 1), back = Shifted(b, -1), same = Shifted(b, 0);
  EXPECT_EQ(std::vector<int>({fwd.Prior, fwd.Current, fwd.Next}), std::vector<int>({3, 4, -1}));
  EXPECT_EQ(std::vector<int>({back.Prior, back.Current, back.Next}), std::vector<int>({-1, 2, 3}));
  EXPECT_EQ(std::vector<int>({same.Prior, same.Current, same.Next}), std::vector<int>({2, 3, 4}));
}

// The turn itself: shifted, and the shown buffer handed out with its decoded
// picture, in one step; the stale neighbour is never shown.
TEST(PictureBuffers, ATurnShiftsAndHandsOutTheBufferedPage) {
  TPictureBuffers buffers;
  auto bytes = [](int page) { return std::make_shared<const std::string>("picture " + std::to_string(page)); };
  struct Decoded : TDecodedPicture {};
  auto decoded = std::make_shared<const Decoded>();
  buffers.Store(TPictureBuffers::Prior, 2, bytes(2));
  buffers.Store(TPictureBuffers::Current, 3, bytes(3));
  buffers.Store(TPictureBuffers::Next, 4, bytes(4), decoded);

  TPageTurn next = buffers.Turn(3, 4);
  EXPECT_EQ(next.PrefetchLevel, plNeighbours);
  ASSERT_TRUE(next.Shown.Holds(4));
  EXPECT_EQ(*next.Shown.bytes, "picture 4");
  EXPECT_EQ(next.Shown.decoded, decoded);  // not decoded again
  EXPECT_TRUE(buffers.Holds(TPictureBuffers::Prior, 3));
  EXPECT_TRUE(buffers.Holds(TPictureBuffers::Current, 4));
  EXPECT_FALSE(buffers.Holds(TPictureBuffers::Next, 5));

  // Next again before the worker stored page 5: shifted, nothing shown, a fetch at level 3.
  TPageTurn early = buffers.Turn(4, 5);
  EXPECT_EQ(early.PrefetchLevel, plAll);
  EXPECT_EQ(early.ShownPage, -1);
  EXPECT_FALSE(early.Shown.bytes);
  EXPECT_TRUE(buffers.Holds(TPictureBuffers::Prior, 4));

  // An empty picture is no picture: it is fetched again, never shown.
  buffers.Store(TPictureBuffers::Next, 6, std::make_shared<const std::string>());
  EXPECT_FALSE(buffers.Holds(TPictureBuffers::Next, 6));
  EXPECT_EQ(buffers.Turn(5, 6).ShownPage, -1);
}

}  // namespace
