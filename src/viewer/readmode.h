#pragma once
// The reading modes without a window: one page, two pages side by side, and
// right to left. Which pages a spread shows (the cover alone, then 2-3, 4-5…,
// a page wider than tall alone, the pairing shifted by one on request), its
// caption, and how right to left mirrors the keys and the sides of the view.
#include <string>
#include <vector>

#include "viewer/pageturn.h"

// The numbers "ViewerReadMode" keeps.
enum class TReadMode { Single = 0, Continuous = 1, Double = 2 };
// A stored number as a mode; anything unknown reads as one page.
TReadMode ReadModeFromNumber(int number);

// What is known of a page's shape before and after its picture arrives.
enum class TPageShape : signed char { Unknown, Tall, Wide };
TPageShape ShapeOf(int width, int height);

// The pages one view shows: First alone, or First and Second = First + 1.
struct TSpread {
  int First = -1, Second = -1;
  int Last() const { return Second >= 0 ? Second : First; }
  bool Holds(int page) const { return page >= 0 && (page == First || page == Second); }
  bool operator==(const TSpread&) const = default;
};

// The spread that holds `page` among `count` pages whose known shapes are
// `shapes` (shorter than `count`: the rest unknown, read as tall). The first
// page stands alone as a cover unless the pairing is `shifted`; a wide page
// stands alone and so does a page next to it that would pair with it. An empty
// spread for a page outside the chapter.
TSpread SpreadOf(int page, int count, const std::vector<TPageShape>& shapes, bool shifted);

// The caption of a spread of two: "第2-3页/共5页" (pages counted from 1).
std::u16string SpreadCaption(const TSpread& spread, int count);

// The command of a key in a reading mode. A hot key of the settings wins as it
// was saved; then right to left mirrors Left and Right (Left goes forward);
// then "D" toggles two pages, "M" right to left, and Shift+D shifts the
// pairing; everything else is CommandForKey's.
TViewerCommand ReadingCommandForKey(TShortCut pressed, const TViewerHotKeys& hot, bool right_to_left);

// A turn by the side of the view it came from (-1 the left, +1 the right):
// forward is the right side, or the left one when reading right to left.
inline int TurnForSide(int side, bool right_to_left) { return right_to_left ? -side : side; }
// A click turning pages at `x` of a view `width` wide: the left third back and
// the rest on, or right to left the right third back and the rest on.
inline int ClickTurnFor(int x, int width, bool right_to_left) {
  return TPageTurnState::ClickTurn(right_to_left ? width - 1 - x : x, width);
}
