/*
 * Joins two pages side by side at a common height into one image, or gives a null image when the
 * size limits would be exceeded.
 */
#include "viewer/spreadimage.h"

#include <QPainter>

#include "viewer/imagecontrol.h"

namespace {

// The width of `image` scaled to `height`, at least one pixel.
long long WidthAt(const QImage& image, int height) {
  // The product is taken in 64 bits before dividing, and is at least 1 for very narrow pages. A
  // 100×200 page at height 400 gives 200.
  return std::max(1LL, static_cast<long long>(image.width()) * height / image.height());
}

}  // namespace

QImage ComposeSpread(const QImage& left, const QImage& right) {
  if (left.isNull() || right.isNull()) return {};
  const int height = std::max(left.height(), right.height());
  const long long lw = WidthAt(left, height), rw = WidthAt(right, height);
  // The limits are checked before the QImage is allocated.
  if (lw + rw > kMaxPictureSide || (lw + rw) * height > kMaxPicturePixels) return {};
  const bool alpha = left.hasAlphaChannel() || right.hasAlphaChannel();
  QImage spread(static_cast<int>(lw + rw), height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  // A new QImage is not initialised. Without alpha, the two draws cover every pixel.
  if (alpha) spread.fill(Qt::transparent);
  QPainter p(&spread);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(0, 0, static_cast<int>(lw), height), left);
  p.drawImage(QRect(static_cast<int>(lw), 0, static_cast<int>(rw), height), right);
  return spread;
}
