// A page turn in the image control: LoadImage of a 1500 x 2200 JPEG plus one
// paint fitted to the width of a 1108 x 639 surface, beside djpeg (libjpeg-turbo)
// decoding the same file in the same run.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <fstream>
#include <random>

#include "timing.h"
#include "viewer/imagecontrol.h"

namespace {

struct Surface : IImagePanel {
  QImage image{1108, 639, QImage::Format_RGB32};
  TImageControl* control = nullptr;
  int Width() const override { return image.width(); }
  int Height() const override { return image.height(); }
  int ClientWidth() const override { return image.width(); }
  int ClientHeight() const override { return image.height(); }
  void Repaint() override {
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::black);
    if (control) control->PaintImage(p);
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // A page with drawing and noise, like a scanned comic page.
  QImage page(1500, 2200, QImage::Format_RGB32);
  std::mt19937 rng(5);
  page.fill(Qt::white);
  QPainter p(&page);
  for (int i = 0; i < 400; ++i) {
    p.setPen(QPen(QColor::fromRgb(rng() % 256, rng() % 256, rng() % 256), 1 + rng() % 6));
    p.drawLine(rng() % 1500, rng() % 2200, rng() % 1500, rng() % 2200);
  }
  p.end();
  for (int y = 0; y < page.height(); y += 2)
    for (int x = 0; x < page.width(); x += 3) page.setPixel(x, y, page.pixel(x, y) ^ (rng() & 0x0F0F0F));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  page.save(&buf, "JPG", 90);
  const std::string jpeg = bytes.toStdString();
  const std::string file = "/tmp/qvx-bench-page.jpg";
  std::ofstream(file, std::ios::binary) << jpeg;

  Surface surface;
  TImageControl control(&surface);
  surface.control = &control;
  double ours = bench::MedianMs(15, [&] { control.LoadImage(jpeg); });
  const std::string cmd = "djpeg -outfile /dev/null " + file;
  double ref = bench::MedianMs(15, [&] {
    if (std::system(cmd.c_str()) != 0) std::printf("bench: djpeg failed\n");
  });
  bench::Report("image_control_page_turn_1500x2200", ours, "ms", "djpeg", ref, 1.5, true);
  std::remove(file.c_str());
  return 0;
}
