/*
 * Tests TImageControl against a fake panel whose sizes each test sets, feeding it pictures that Qt
 * encodes in memory so decoding runs as it does in use. Each test loads bytes through LoadImage,
 * applies size steps, a size mode or rotate/flip codes, then checks the drawn size, offsets and
 * draw rectangle the control keeps, or the pixels PaintImage leaves on a surface. Tests that touch
 * the program folder point it at a temporary directory first and set it back to empty at the end.
 */
#include "viewer/imagecontrol.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include <random>

#include "platform/folders.h"
#include "tempdir.h"

namespace {

// The control reads every size through these overrides, so a test changes fields before LoadImage
// or ApplyLayout to lay out for that size; Repaint only counts calls.
struct Panel : IImagePanel {
  // w and h are the outer size, cw and ch the client size; the tests always set each pair to the
  // same value.
  int w = 1110, h = 600, cw = 1110, ch = 600;
  int top = 0;  // a bar over the panel's top
  int repaints = 0;
  int ClientTop() const override { return top; }
  int Width() const override { return w; }
  int Height() const override { return h; }
  int ClientWidth() const override { return cw; }
  int ClientHeight() const override { return ch; }
  void Repaint() override { ++repaints; }
};

// Quality 95 applies to lossy formats such as JPEG; if saving fails, the buffer stays empty.
std::string Encode(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format, 95);
  return bytes.toStdString();
}

// A plain gray fill, so only the size counts in the layout tests.
std::string Picture(int w, int h, const char* format = "PNG") {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::gray);
  return Encode(img, format);
}

// Four quadrants: red, green / blue, yellow.
QImage Quadrants(int side) {
  QImage img(side, side, QImage::Format_RGB32);
  QPainter p(&img);
  int half = side / 2;
  p.fillRect(0, 0, half, half, Qt::red);
  p.fillRect(half, 0, half, half, Qt::green);
  p.fillRect(0, half, half, half, Qt::blue);
  p.fillRect(half, half, half, half, Qt::yellow);
  return img;
}

}  // namespace

// Worked numbers: fit width centres 500 on 1110 at (1110 - 500) / 2 = 305; zoom in then out gives
// 1000 * 1.2 * 0.8 = 960, centred at (1110 - 960) / 2 = 75 and (600 - 480) / 2 = 60; actual size
// puts 2220 at (1110 - 2220) / 2 = -555.
TEST(TImageControl, SizeSteps) {
  struct Case {
    const char* what;
    int pic_w, pic_h;
    std::vector<TSizeStep> steps;
    int w, h, x, y;
  } cases[] = {
      {"500 on 1110: offset 305", 500, 700, {stFitWidth}, 500, 700, 305, 0},
      {"2220 x 3000 fitted", 2220, 3000, {stFitWidth}, 1110, 1500, 0, 0},
      {"width 5 centred with Round(2.5) = 2", 5, 5, {stFitWidth}, 5, 5, 553, 0},
      {"width 7 centred with Round(3.5) = 4", 7, 7, {stFitWidth}, 7, 7, 551, 0},
      {"zoom out never reaches 0", 2, 1, {stZoomOut, stZoomOut, stZoomOut}, 2, 1, 554, 300},
      {"1000 -> 1200 -> 960", 1000, 500, {stZoomIn, stZoomOut}, 960, 480, 75, 60},
      {"show all after zoom in", 1000, 500, {stZoomIn, stZoomIn, stShowAll}, 1200, 600, -45, 0},
      // Centred both ways: (600 - 360) / 2.
      {"show all on a low picture only moves it", 400, 300, {stZoomIn, stShowAll}, 480, 360, 315, 120},
      {"actual size", 2220, 3000, {stFitWidth, stActualSize}, 2220, 3000, -555, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panel panel;
    TImageControl ctl(&panel);
    ctl.LoadImage(Picture(c.pic_w, c.pic_h));
    for (TSizeStep s : c.steps) ctl.SetSizeStep(s);
    EXPECT_EQ(ctl.FImageWidth, c.w);
    EXPECT_EQ(ctl.FImageHeight, c.h);
    EXPECT_EQ(ctl.FOffsetX, c.x);
    EXPECT_EQ(ctl.FOffsetY, c.y);
    // The draw rectangle must end at offset plus size, so it stays in step with the other fields
    // after every step.
    EXPECT_EQ(ctl.FDrawRect.Right, c.x + c.w);
    EXPECT_EQ(ctl.FDrawRect.Bottom, c.y + c.h);
  }
}

// The mode the reader chose lays out every page that follows and every new panel
// size, from the page's natural size; a bar over the panel's top is kept free.
TEST(TImageControl, SizeModeLaysOutNewPagesAndNewSizes) {
  struct Case {
    const char* what;
    TSizeStep mode;
    int panel_w, panel_h, top;
    int w, h, x, y;
  } cases[] = {
      {"fit width below the tool bar", stFitWidth, 1110, 600, 28, 1110, 1500, 0, 28},
      {"fit width on a narrow panel", stFitWidth, 800, 600, 0, 800, 1081, 0, 0},
      // 2220 x 3000 into the 572 pixels below the bar: 423 x 572, centred there
      // (555 - Round(211.5) = 343).
      {"show all below the tool bar", stShowAll, 1110, 600, 28, 423, 572, 343, 28},
      {"show all on a tall panel", stShowAll, 1110, 4000, 0, 2220, 3000, -555, 500},
      {"actual size", stActualSize, 800, 600, 28, 2220, 3000, -710, 28},
  };
  // The first picture is loaded before the mode and panel change, so the second LoadImage has to
  // apply the stored mode to the new page and the new panel size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panel panel;
    TImageControl ctl(&panel);
    ctl.LoadImage(Picture(300, 200));
    ctl.FSizeMode = c.mode;
    panel.w = panel.cw = c.panel_w;
    panel.h = panel.ch = c.panel_h;
    panel.top = c.top;
    // Fit width on 800 gives 3000 * 800 / 2220 = 1081.08, which rounds to 1081; actual size on 800
    // gives x = (800 - 2220) / 2 = -710 and y = 28, just below the bar.
    ctl.LoadImage(Picture(2220, 3000));
    EXPECT_EQ(ctl.FImageWidth, c.w);
    EXPECT_EQ(ctl.FImageHeight, c.h);
    EXPECT_EQ(ctl.FOffsetX, c.x);
    EXPECT_EQ(ctl.FOffsetY, c.y);
    // A zoom stays for the next layout (a page that follows); the mode chosen
    // again drops it.
    ctl.SetSizeStep(stZoomIn);
    ctl.ApplyLayout();
    // The zoomed width is the mode's width times 1.2, rounded to the nearest integer.
    EXPECT_EQ(ctl.FImageWidth, std::llrint(c.w * 1.2));
    ctl.FZoom = 1.0;
    ctl.ApplyLayout();
    EXPECT_EQ(ctl.FImageWidth, c.w);
    EXPECT_EQ(ctl.FOffsetY, c.y);
    EXPECT_EQ(ctl.FDrawRect.Bottom, c.y + c.h);
  }
}

TEST(TImageControl, LoadingStatesAndRotation) {
  testsupport::TempDir dir;
  platform::SetProgramFolder(dir.path());
  Panel panel;
  TImageControl ctl(&panel);
  ctl.SetSizeStep(stZoomIn);  // nothing loaded yet: nothing happens
  ctl.RotateFlip(1);
  // With nothing loaded, neither the step nor the rotation gives the page a size.
  EXPECT_EQ(ctl.FImageWidth, 0);

  // The flag is set by hand; a successful decode clears it.
  ctl.FLoading = true;
  ctl.LoadImage(Picture(300, 600));
  EXPECT_FALSE(ctl.FLoading);
  ctl.RotateFlip(1);
  ctl.RotateFlip(1);
  ctl.RotateFlip(1);  // 270° in all; the drawn size stays
  // The natural size follows the rotation (300 x 600 turned 270° is 600 wide), while the drawn
  // size keeps the layout made at load.
  EXPECT_EQ(ctl.NaturalWidth(), 600);
  EXPECT_EQ(ctl.FImageWidth, 300);
  EXPECT_EQ(ctl.FImageHeight, 600);

  // An empty stream keeps the page and the loading state.
  ctl.FLoading = true;
  std::string empty;
  ctl.LoadImage(empty);
  // Both an empty string and a null pointer are given, and neither changes anything.
  ctl.LoadImage(nullptr);
  EXPECT_TRUE(ctl.FLoading);
  EXPECT_EQ(ctl.FImageWidth, 300);

  // A new page after a rotation is unrotated and fitted.
  ctl.LoadImage(Picture(200, 100));
  EXPECT_EQ(ctl.NaturalWidth(), 200);
  EXPECT_EQ(ctl.FImageHeight, 100);

  // Undecodable bytes: 0 x 0 and the loading state cleared.
  ctl.FLoading = true;
  ctl.LoadImage(std::string("not a picture at all"));
  EXPECT_FALSE(ctl.FLoading);
  EXPECT_EQ(ctl.FImageWidth, 0);
  // A zero width is still centred: 1110 / 2 = 555.
  EXPECT_EQ(ctl.FOffsetX, 555);
  platform::SetProgramFolder("");
}

TEST(TImageControl, PaintsIntoTheRectangleForEachRotateFlipCode) {
  // TL, TR, BL, BR after each code.
  const QColor R(Qt::red), G(Qt::green), B(Qt::blue), Y(Qt::yellow);
  const std::vector<std::vector<QColor>> expected = {{R, G, B, Y}, {B, R, Y, G}, {Y, B, G, R}, {G, Y, R, B},
                                                     {G, R, Y, B}, {R, B, G, Y}, {B, Y, R, G}, {Y, G, B, R}};
  for (const char* format : {"PNG", "JPG"}) {
    for (int code = 0; code < 8; ++code) {
      SCOPED_TRACE(std::string(format) + " code " + std::to_string(code));
      Panel panel;
      panel.w = panel.cw = 200;
      panel.h = panel.ch = 200;
      TImageControl ctl(&panel);
      // The 80-pixel picture is not enlarged on a 200 x 200 panel; it is centred at (200 - 80) / 2
      // = 60.
      ctl.LoadImage(Encode(Quadrants(80), format));
      ctl.RotateFlip(code);
      QImage surface(200, 200, QImage::Format_RGB32);
      surface.fill(Qt::white);
      QPainter p(&surface);
      ctl.PaintImage(p);
      p.end();
      // Fitted: 80 x 80 at (60, 0).
      const QPoint at[] = {{80, 20}, {120, 20}, {80, 60}, {120, 60}};
      for (int q = 0; q < 4; ++q) {
        QColor got = surface.pixelColor(at[q]);
        const QColor& want = expected[static_cast<size_t>(code)][static_cast<size_t>(q)];
        // The tolerance of 40 allows for JPEG artefacts at the colour edges.
        EXPECT_NEAR(got.red(), want.red(), 40) << q;
        EXPECT_NEAR(got.green(), want.green(), 40) << q;
        EXPECT_NEAR(got.blue(), want.blue(), 40) << q;
      }
      // x = 30 is left of the picture, which starts at 60; y = 120 is below its bottom at 80.
      EXPECT_EQ(surface.pixelColor(30, 30), QColor(Qt::white));   // left of the picture
      EXPECT_EQ(surface.pixelColor(100, 120), QColor(Qt::white));  // below it
    }
  }
}

TEST(TImageControl, HostilePicturesAreUndecodable) {
  testsupport::TempDir dir;
  platform::SetProgramFolder(dir.path());
  // Only the first third of a JPEG: a truncated stream.
  std::string jpeg = Picture(300, 300, "JPG");
  // A PNG header announcing 100,000 x 100,000 pixels.
  std::string png = Picture(10, 10);
  // Writes v big-endian; in a PNG, offsets 16 and 20 hold the width and height of the IHDR chunk.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  put32(16, 100000);
  put32(20, 100000);
  std::string random_bytes(5000, '\0');
  // A fixed seed gives the same bytes on every run.
  std::mt19937 rng(3);
  for (char& c : random_bytes) c = static_cast<char>(rng());
  for (const std::string& bytes : {jpeg.substr(0, jpeg.size() / 3), png, random_bytes}) {
    Panel panel;
    TImageControl ctl(&panel);
    ctl.LoadImage(bytes);
    QImage surface(100, 100, QImage::Format_RGB32);
    QPainter p(&surface);
    // Painting runs after each load as well, whatever the decode gave.
    ctl.PaintImage(p);
    // The product is taken in long long so that 100,000 x 100,000 cannot overflow int.
    EXPECT_LE(static_cast<long long>(ctl.NaturalWidth()) * ctl.NaturalHeight(), kMaxPicturePixels);
  }
  platform::SetProgramFolder("");
}
