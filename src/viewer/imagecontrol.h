#pragma once
// The one comic page the viewer shows: a private copy of its bytes, the decoded
// picture, its size and place on the work panel, and painting it there.
#include <QImage>
#include <memory>
#include <string>

class QPainter;

// The panel the control paints on; the viewer's work panel implements it.
class IImagePanel {
 public:
  virtual ~IImagePanel() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // Where the free area starts below a bar shown over the panel's top: a page is
  // laid out below it.
  virtual int ClientTop() const { return 0; }
  // Invalidates and paints at once (the paint handler calls PaintImage).
  virtual void Repaint() = 0;
};

enum TSizeStep { stFitWidth = 0, stZoomIn = 1, stZoomOut = 2, stShowAll = 3, stActualSize = 4 };

struct TDrawRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Pictures larger than this are treated as undecodable.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr long long kMaxPicturePixels = 256LL * 1024 * 1024;

class TImageControl {
 public:
  explicit TImageControl(IImagePanel* panel) : FPanel(panel) {}

  // Copies the bytes, decodes them, lays the page out by the size mode and
  // repaints; clears FLoading on success.
  void LoadImage(const std::string* stream);
  // The same with the picture already decoded from those bytes (by the worker).
  void LoadImage(const std::string* stream, const QImage& decoded);
  void LoadImage(const std::string& stream) { LoadImage(&stream); }
  // A size mode (stFitWidth, stShowAll, stActualSize) lays the page out at once;
  // stZoomIn and stZoomOut zoom about the view's centre (ZoomAbout).
  void SetSizeStep(TSizeStep step);
  // Scales the page by `factor` about the panel point (x, y), which stays over
  // the same spot of the page; a page narrower (lower) than the view is centred
  // in it, a larger one never leaves a gap at an edge. The zoom stays for the
  // pages that follow (FZoom) until a size mode is chosen.
  void ZoomAbout(double factor, int x, int y);
  void ApplySizeStep(TSizeStep step);
  // Lays the page out afresh by FSizeMode, from its natural size (a new page, a
  // resized panel); draws nothing.
  void ApplyLayout();
  // 0 to 7: rotations by 90° steps, then a left-to-right mirror for 4 to 7.
  void RotateFlip(int code);
  // Places the page's top-left corner at (x, y) with its present size (a
  // scroll, a drag); draws nothing.
  void MoveTo(int x, int y);
  void PaintImage(QPainter& painter) const;

  bool HasPicture() const { return has_picture_; }
  int NaturalWidth() const { return image_.width(); }
  int NaturalHeight() const { return image_.height(); }
  const QImage& Picture() const { return image_; }

  bool FLoading = false;
  // The size mode the reader chose (stFitWidth, stShowAll or stActualSize),
  // which every page that follows is laid out by.
  TSizeStep FSizeMode = stFitWidth;
  // The zoom over the size mode's layout, kept for the pages that follow.
  double FZoom = 1.0;
  // "放大小图": fitting to the width or showing all also enlarges a page
  // smaller than the view (drawn with smooth scaling).
  bool FEnlargeSmall = false;
  int FOffsetX = 0, FOffsetY = 0;
  int FImageWidth = 0, FImageHeight = 0;
  TDrawRect FDrawRect;

 private:
  IImagePanel* FPanel;
  std::string FBuffer;
  QImage image_;
  bool has_picture_ = false;
};

// Decodes picture bytes; a null image for bytes that cannot be decoded or a
// picture beyond the size limits.
QImage DecodePicture(const std::string& bytes);
