#pragma once
// Two pages side by side as one picture, so that the size modes, the zoom and
// the scrolling treat a spread as they treat one page.
#include <QImage>

// `left` and `right` with no gap, the shorter scaled to the taller one's height.
// A null picture when either is null or the result would pass the picture
// limits of the image control.
QImage ComposeSpread(const QImage& left, const QImage& right);
