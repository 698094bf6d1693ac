// The icon set, drawn by Qt SVG from the program's resources.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

#include <gtest/gtest.h>

#include "icons/icons.h"

namespace {

// Opaque pixels in an image: a blank or failed drawing has none.
int Inked(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
  return n;
}

}  // namespace

// Every picture the windows ask for exists and draws at small and large sizes.
TEST(Icons, EveryPictureTheWindowsUseDraws) {
  const char* names[] = {
      icons::kAppIcon, "top-comics", "top-flash", "top-game", "top-dictionary", "top-avatar", "top-settings",
      "first", "previous", "next", "last", "zoom-in", "zoom-out", "refresh", "fullscreen", "normal", "size-mode",
      "read-mode", "wheel-mode", "click-mode", "image-settings", "autoplay-on", "autoplay-off", "rotate-left",
      "rotate-right", "page-previous", "page-next"};
  QStringList all = icons::Names();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(all.contains(name));
    EXPECT_FALSE(icons::Icon(name).isNull());
    for (int size : {16, 256}) {
      QImage image = icons::Render(name, size);
      ASSERT_EQ(image.size(), QSize(size, size));
      EXPECT_GT(Inked(image), size * size / 50);
    }
  }
  EXPECT_TRUE(icons::Icon("no-such-icon").isNull());
  EXPECT_TRUE(icons::Render("no-such-icon", 16).isNull());
}

// Drawn for the screen's density: at 2x the pixmap has twice the pixels and is
// drawn afresh, not a blown-up 1x picture.
TEST(Icons, CrispAtDoubleScale) {
  QIcon icon = icons::Icon("zoom-in");
  QPixmap one = icon.pixmap(QSize(21, 21), 1.0);
  QPixmap two = icon.pixmap(QSize(21, 21), 2.0);
  EXPECT_EQ(one.size(), QSize(21, 21));
  EXPECT_EQ(two.size(), QSize(42, 42));
  EXPECT_EQ(two.devicePixelRatio(), 2.0);
  QImage blown = one.toImage().scaled(42, 42);
  EXPECT_NE(two.toImage().convertToFormat(QImage::Format_ARGB32), blown.convertToFormat(QImage::Format_ARGB32));
  // Disabled buttons get a grey picture.
  QImage grey = icon.pixmap(QSize(21, 21), 1.0, QIcon::Disabled).toImage();
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) {
      QRgb p = grey.pixel(x, y);
      ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
    }
}

TEST(Icons, PictureFollowsTheHint) {
  QToolButton button;
  button.setToolTip("a");
  icons::FollowHint(&button, {{"a", "fullscreen"}, {"b", "normal"}});
  const QImage full = icons::Icon("fullscreen").pixmap(16, 16).toImage();
  const QImage normal = icons::Icon("normal").pixmap(16, 16).toImage();
  EXPECT_EQ(button.icon().pixmap(16, 16).toImage(), full);
  button.setToolTip("b");
  EXPECT_EQ(button.icon().pixmap(16, 16).toImage(), normal);
  button.setToolTip("a");
  EXPECT_EQ(button.icon().pixmap(16, 16).toImage(), full);
}
