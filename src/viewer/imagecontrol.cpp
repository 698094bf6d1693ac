/*
 * Decodes a page's bytes under side and pixel limits, then keeps where and how large the page is
 * drawn on the panel in FImageWidth, FImageHeight, FOffsetX, FOffsetY and FDrawRect, which
 * PaintImage draws from. ApplyLayout sets these from the natural size by FSizeMode, then applies
 * any kept FZoom again through ZoomAbout. ApplySizeStep computes one size mode, and MoveTo only
 * shifts the corner. Each step works in long long and stores nothing unless every edge fits in an
 * int, so the fields are always updated together. LoadImage, SetSizeStep and RotateFlip repaint;
 * ApplyLayout and MoveTo leave that to the caller.
 */
#include "viewer/imagecontrol.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#include "common/log.h"

namespace {

// Round half to even, in double (the default rounding mode).
long long Round(double v) { return std::llrint(v); }

// Whether a value computed in long long fits in an int. Each layout step checks every coordinate
// and far edge with it before it stores anything.
bool Fits(long long v) { return v >= INT_MIN && v <= INT_MAX; }

}  // namespace

// The header is read first, so an oversized picture is refused before any pixels are allocated. A
// format whose size is unknown up front goes on to the full decode, and its sides are checked
// again after it. Example: 16385×100 is refused by its side; 16384×16384 is exactly
// kMaxPicturePixels and passes.
QImage DecodePicture(const std::string& bytes) {
  // fromRawData wraps the string's bytes without copying them; the array, buffer and reader all
  // end inside this call, while `bytes` is still alive.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
                         static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels))
    return {};
  // The allocation limit applies to the whole process, so it is set once. 256 megapixels at four
  // bytes a pixel is exactly 1024 MB.
  static std::once_flag limit_once;  // megabytes: a 256-megapixel picture fits
  std::call_once(limit_once, [] { QImageReader::setAllocationLimit(1024); });
  QImage image = reader.read();
  if (image.isNull() || image.width() > kMaxPictureSide || image.height() > kMaxPictureSide) return {};
  return image;
}

void TImageControl::LoadImage(const std::string* stream) { LoadImage(stream, QImage()); }

// A picture the caller decoded is used as it is; otherwise the kept copy of the bytes is decoded
// here. If that decode fails, the image is null, and PaintImage then draws nothing.
void TImageControl::LoadImage(const std::string* stream, const QImage& decoded) {
  // A null or empty stream leaves the previous picture, its layout and FLoading unchanged.
  if (!stream || stream->empty()) {
    WriteLog("流不存在");
    return;
  }
  try {
    FBuffer = *stream;
    image_ = decoded.isNull() ? DecodePicture(FBuffer) : decoded;
    has_picture_ = true;
    ApplyLayout();
    if (FPanel) FPanel->Repaint();
    FLoading = false;
  } catch (const std::exception& e) {
    WriteLog(std::string("流不存在:") + e.what());
  }
}

void TImageControl::SetSizeStep(TSizeStep step) {
  if ((step == stZoomIn || step == stZoomOut) && FPanel) {
    // The bar's height is held between 0 and the panel height minus one, so at least one row stays
    // below it. Example: height 600 and ClientTop 40 zoom about y = 40 + 560/2 = 320.
    const int top = std::clamp(FPanel->ClientTop(), 0, std::max(FPanel->Height() - 1, 0));
    ZoomAbout(step == stZoomIn ? 1.2 : 0.8, FPanel->ClientWidth() / 2, top + (FPanel->Height() - top) / 2);
  } else {
    // Neither FSizeMode nor FZoom changes here, so the next ApplyLayout goes back to the chosen
    // mode.
    ApplySizeStep(step);
  }
  if (FPanel) FPanel->Repaint();
}

void TImageControl::ApplyLayout() {
  // Showing all starts from the current size; a fresh layout from the natural one.
  if (FSizeMode == stShowAll) ApplySizeStep(stActualSize);
  ApplySizeStep(FSizeMode);
  // An FZoom of exactly 1.0 means no zoom is kept over the layout.
  if (FZoom == 1.0 || !has_picture_ || !FPanel) return;
  // The zoom kept: centred across, from the top when taller than the view.
  const double zoom = FZoom;
  const int top = std::clamp(FPanel->ClientTop(), 0, std::max(FPanel->Height() - 1, 0));
  // The anchor is the page's own top, so a page laid out at `top` stays there. place gives top − 0
  // = top, and the clamp keeps that value.
  ZoomAbout(zoom, FPanel->ClientWidth() / 2, top);
  // ZoomAbout multiplies FZoom by its factor. Restoring the value applies the kept zoom once to
  // the fresh layout instead of compounding it.
  FZoom = zoom;
}

void TImageControl::ZoomAbout(double factor, int px, int py) {
  if (!has_picture_ || !FPanel || FImageWidth <= 0 || FImageHeight <= 0) return;
  const long long w = Round(static_cast<double>(FImageWidth) * factor);
  const long long h = Round(static_cast<double>(FImageHeight) * factor);
  // A factor that would shrink a side below one pixel is ignored, so the page never disappears.
  if (w < 1 || h < 1) return;
  const int pw = FPanel->ClientWidth();
  const int top = std::clamp(FPanel->ClientTop(), 0, std::max(FPanel->Height() - 1, 0));
  const int ph = FPanel->Height() - top;
  // Along one axis: centred when it fits, else about the point without a gap.
  auto place = [](long long size, long long view_start, long long view_size, long long point, long long offset,
                  long long old_size) {
    // Example: size 600 in a view of 800 starting at 0 gives 400 − 300 = 100.
    if (size <= view_size) return view_start + view_size / 2 - Round(static_cast<double>(size) / 2);
    const long long at =
        point - Round(static_cast<double>(point - offset) * static_cast<double>(size) / static_cast<double>(old_size));
    // Example: width 1000 at offset −200, point 400, factor 1.2. Size becomes 1200, at = 400 −
    // round(600×1.2) = −320, and the clamp to [800−1200, 0] keeps −320.
    return std::clamp(at, view_start + view_size - size, view_start);
  };
  const long long x = place(w, 0, pw, px, FOffsetX, FImageWidth);
  const long long y = place(h, top, ph, py, FOffsetY, FImageHeight);
  // A refused zoom changes nothing, FZoom included.
  if (!Fits(w) || !Fits(h) || !Fits(x) || !Fits(y) || !Fits(x + w) || !Fits(y + h)) return;
  FZoom *= factor;
  FImageWidth = static_cast<int>(w);
  FImageHeight = static_cast<int>(h);
  FOffsetX = static_cast<int>(x);
  FOffsetY = static_cast<int>(y);
  FDrawRect = {FOffsetX, FOffsetY, FOffsetX + FImageWidth, FOffsetY + FImageHeight};
}

// Fitting the width and actual size start from the natural picture; zoom steps and showing all
// scale the present size. Width is fitted to the panel's full Width, but the page is centred
// across ClientWidth.
void TImageControl::ApplySizeStep(TSizeStep step) {
  if (!has_picture_ || !FPanel) return;
  const int pw = FPanel->Width(), cw = FPanel->ClientWidth(), ch = FPanel->ClientHeight();
  // The area below a bar over the panel's top.
  const int top = std::clamp(FPanel->ClientTop(), 0, std::max(FPanel->Height() - 1, 0));
  const int ph = FPanel->Height() - top;
  long long w = FImageWidth, h = FImageHeight;
  long long x = 0, y = 0;
  switch (step) {
    case stFitWidth:
      w = image_.width();
      h = image_.height();
      // Example: a 1200×1800 picture on an 800-wide panel gives ratio 0.667 and 800×1200. A
      // 600×900 picture is enlarged to 800×1200 only with FEnlargeSmall.
      if (pw < w || (FEnlargeSmall && pw > w && w > 0)) {
        double ratio = static_cast<double>(pw) / static_cast<double>(w);
        w = pw;
        h = Round(static_cast<double>(h) * ratio);
      }
      x = cw / 2 - Round(static_cast<double>(w) / 2);
      y = top;
      break;
    case stZoomIn:
    case stZoomOut: {
      // These steps centre in the whole client height, not below the bar, and leave FZoom as it
      // is.
      const double f = step == stZoomIn ? 1.2 : 0.8;
      w = Round(static_cast<double>(w) * f);
      h = Round(static_cast<double>(h) * f);
      x = cw / 2 - Round(static_cast<double>(w) / 2);
      y = ch / 2 - Round(static_cast<double>(h) / 2);
      break;
    }
    case stShowAll:
      // Only the height decides the shrink. Example: ph 560 and an 800×1200 page give ratio 0.467,
      // so 373×560.
      if (ph < h) {
        double ratio = static_cast<double>(ph) / static_cast<double>(h);
        h = ph;
        w = Round(static_cast<double>(w) * ratio);
      } else if (FEnlargeSmall && w > 0 && h > 0) {
        // As large as the view takes it both ways.
        const double ratio = std::min(static_cast<double>(ph) / static_cast<double>(h),
                                      static_cast<double>(cw) / static_cast<double>(w));
        // Enlarging is applied only when both ratios exceed one, so a page that already fills one
        // way keeps its size.
        if (ratio > 1) {
          w = Round(static_cast<double>(w) * ratio);
          h = Round(static_cast<double>(h) * ratio);
        }
      }
      // The whole page, centred in the free area both ways.
      x = cw / 2 - Round(static_cast<double>(w) / 2);
      // Centred in the rows between `top` and ClientHeight.
      y = top + (ch - top) / 2 - Round(static_cast<double>(h) / 2);
      break;
    case stActualSize:
      w = image_.width();
      h = image_.height();
      x = cw / 2 - Round(static_cast<double>(w) / 2);
      y = top;
      break;
  }
  // A step that would leave the 32-bit range is refused.
  if (!Fits(w) || !Fits(h) || !Fits(x) || !Fits(y) || !Fits(x + w) || !Fits(y + h)) return;
  FImageWidth = static_cast<int>(w);
  FImageHeight = static_cast<int>(h);
  FOffsetX = static_cast<int>(x);
  FOffsetY = static_cast<int>(y);
  FDrawRect = {FOffsetX, FOffsetY, FOffsetX + FImageWidth, FOffsetY + FImageHeight};
}

void TImageControl::MoveTo(int x, int y) {
  // x and y are already ints, so only the far edges can overflow.
  if (!Fits(static_cast<long long>(x) + FImageWidth) || !Fits(static_cast<long long>(y) + FImageHeight)) return;
  FOffsetX = x;
  FOffsetY = y;
  FDrawRect = {x, y, x + FImageWidth, y + FImageHeight};
}

// The rotation changes image_ itself, so rotations pile up one on another, and a quarter turn
// swaps the natural sides. The displayed size and offset stay until the caller lays out again.
// Example: code 5 turns 90° and then mirrors; code 4 only mirrors.
void TImageControl::RotateFlip(int code) {
  if (!has_picture_ || code < 0 || code > 7) return;
  if (!image_.isNull() && code != 0) {
    if (code % 4 != 0) image_ = image_.transformed(QTransform().rotate(90.0 * (code % 4)));
    if (code >= 4) image_ = image_.mirrored(true, false);
  }
  if (FPanel) FPanel->Repaint();
}

void TImageControl::PaintImage(QPainter& painter) const {
  if (!has_picture_ || image_.isNull() || FImageWidth <= 0 || FImageHeight <= 0) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The picture is scaled into the laid-out size at FDrawRect's top-left corner.
  painter.drawImage(QRect(FDrawRect.Left, FDrawRect.Top, FImageWidth, FImageHeight), image_);
}
