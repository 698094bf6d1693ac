#pragma once
// Scroll, then turn: what a reading step does with a page taller than the view.
// Space, PageDown, Down, a wheel notch and an auto-play tick move the page up
// until its bottom shows, and only then turn to the next page, shown at its
// top; the steps back move it down until its top shows, and then turn to the
// previous page, shown at its bottom. Positions are the work panel's pixels,
// one axis (vertical). Without a window, so that every layout (one page, a
// pair) asks the same rule.

// The page's extent and the part of the panel the reader sees it in (below a
// bar shown over the panel's top).
struct TPageSpan {
  int Top = 0, Bottom = 0;          // the page as drawn
  int ViewTop = 0, ViewBottom = 0;  // the view
  int ViewHeight() const { return ViewBottom > ViewTop ? ViewBottom - ViewTop : 0; }
  bool Fits() const { return Top >= ViewTop && Bottom <= ViewBottom; }
};

// The share of the view one key step moves, in per cent: a little of what was
// seen stays in sight, so that the reader keeps the thread.
inline constexpr int kKeyScrollPercent = 90;

struct TScrollStep {
  int Scroll = 0;  // pixels the page moves: negative up (its lower part comes into view)
  int Turn = 0;    // -1 the previous page, shown at its bottom; +1 the next, shown at its top
};

// One step forward (`direction` 1) or back (-1) by `step` pixels (0: the key
// step, kKeyScrollPercent of the view). The page moves no further than to
// show its edge; a page whose edge already shows turns.
TScrollStep ScrollOrTurn(int direction, const TPageSpan& span, int step = 0);

// The key step for this view, at least one pixel.
int KeyScrollStep(const TPageSpan& span);

// The top at which a page of `height` shows its bottom at the view's bottom;
// a page no taller than the view keeps `laid_out_top`.
int TopShowingBottom(const TPageSpan& view, int height, int laid_out_top);

// The vertical scroll bar of a page: shown only when the page is taller than
// the view; its value is how far the page's top lies above the view's top.
struct TScrollBarState {
  bool Shown = false;
  int Maximum = 0, Value = 0, PageStep = 0;
};
TScrollBarState ScrollBarFor(const TPageSpan& span);
// The page's top for the scroll bar's value `value`.
inline int TopForScrollValue(const TPageSpan& span, int value) { return span.ViewTop - value; }
