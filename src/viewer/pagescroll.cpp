/*
 * Applies the scroll-then-turn rule to a TPageSpan on the vertical axis. ScrollOrTurn moves the
 * page by no more than what lies hidden beyond the view in the step's direction, and turns only
 * when nothing is hidden. TopShowingBottom places a page shown at its bottom, and ScrollBarFor
 * maps the same span onto a scroll bar.
 */
#include "viewer/pagescroll.h"

#include <algorithm>

int KeyScrollStep(const TPageSpan& span) {
  // The product is taken in long long, so it cannot overflow. Example: a 500-pixel view gives 450;
  // an empty view still gives 1.
  return std::max(1, static_cast<int>(static_cast<long long>(span.ViewHeight()) * kKeyScrollPercent / 100));
}

TScrollStep ScrollOrTurn(int direction, const TPageSpan& span, int step) {
  TScrollStep r;
  if (step <= 0) step = KeyScrollStep(span);
  if (direction > 0) {
    // How much of the page lies below the view.
    const long long hidden = static_cast<long long>(span.Bottom) - span.ViewBottom;
    // Example: page bottom 1400, view bottom 600, step 450 gives hidden 800 and Scroll −450. With
    // 300 hidden, Scroll is −300 and there is no turn until the next step.
    if (hidden > 0)
      r.Scroll = -static_cast<int>(std::min<long long>(step, hidden));
    else
      r.Turn = 1;
  } else if (direction < 0) {
    const long long hidden = static_cast<long long>(span.ViewTop) - span.Top;
    if (hidden > 0)
      r.Scroll = static_cast<int>(std::min<long long>(step, hidden));
    else
      r.Turn = -1;
  }
  return r;
}

int TopShowingBottom(const TPageSpan& view, int height, int laid_out_top) {
  if (height <= view.ViewHeight()) return laid_out_top;
  return view.ViewBottom - height;
}

TScrollBarState ScrollBarFor(const TPageSpan& span) {
  TScrollBarState s;
  const long long height = static_cast<long long>(span.Bottom) - span.Top;
  const int view = span.ViewHeight();
  // A page that fits, or an empty view, gets a hidden bar.
  if (height <= view || view <= 0) return s;
  s.Shown = true;
  s.Maximum = static_cast<int>(height - view);
  // A page dragged past an edge shows at that edge's end of the bar.
  s.Value = static_cast<int>(std::clamp<long long>(static_cast<long long>(span.ViewTop) - span.Top, 0, s.Maximum));
  s.PageStep = view;
  return s;
}
