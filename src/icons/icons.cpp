#include "icons/icons.h"

#include <QAbstractButton>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resource lives in a static library: registered by hand, once.
static void InitIconResource() { Q_INIT_RESOURCE(icons); }

namespace icons {

namespace {

QString PathOf(const QString& name) {
  static const bool registered = (InitIconResource(), true);
  Q_UNUSED(registered);
  return QStringLiteral(":/icons/svg/") + name + QStringLiteral(".svg");
}

// Draws the SVG at the exact pixel size requested instead of scaling one bitmap.
class TSvgIconEngine : public QIconEngine {
 public:
  explicit TSvgIconEngine(QString path) : path_(std::move(path)) {}
  QIconEngine* clone() const override { return new TSvgIconEngine(path_); }
  QString key() const override { return QStringLiteral("qvx-svg"); }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pm = scaledPixmap(rect.size() * ratio, mode, state, ratio);
    painter->drawPixmap(rect, pm);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // `pixels` is the size in device pixels, as QIcon asks for it.
  QPixmap scaledPixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State, qreal scale) override {
    // Buttons repaint on every hover: draw each size once.
    const QString key = QStringLiteral("%1x%2/%3/%4").arg(pixels.width()).arg(pixels.height()).arg(mode).arg(scale);
    if (auto it = cache_.constFind(key); it != cache_.constEnd()) return *it;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path_);
    if (renderer.isValid() && !pixels.isEmpty()) {
      QPainter p(&image);
      // Keep the picture's proportions, centred in the requested box.
      QSizeF drawn = QSizeF(renderer.defaultSize()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
      renderer.render(&p, QRectF(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2),
                                 drawn));
    }
    if (mode == QIcon::Disabled) {
      // Grey and faint, as the platform draws its own disabled icons.
      image = image.convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          const int grey = qGray(line[x]);
          line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 5);
        }
      }
    }
    QPixmap pm = QPixmap::fromImage(image);
    pm.setDevicePixelRatio(scale);
    cache_.insert(key, pm);
    return pm;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

 private:
  QString path_;
  QHash<QString, QPixmap> cache_;
};

// Watches a button's hint and swaps its picture.
class THintFollower : public QObject {
 public:
  THintFollower(QAbstractButton* button, std::vector<std::pair<QString, QString>> map)
      : QObject(button), button_(button), map_(std::move(map)) {
    button->installEventFilter(this);
    Apply();
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ToolTipChange) Apply();
    return false;
  }

 private:
  void Apply() {
    for (const auto& [hint, name] : map_)
      if (button_->toolTip() == hint) button_->setIcon(Icon(name));
  }
  QAbstractButton* button_;
  std::vector<std::pair<QString, QString>> map_;
};

}  // namespace

QIcon Icon(const QString& name) {
  const QString path = PathOf(name);
  if (!QFile::exists(path)) return QIcon();
  return QIcon(new TSvgIconEngine(path));
}

QImage Render(const QString& name, int size) {
  const QString path = PathOf(name);
  if (!QFile::exists(path)) return QImage();
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(path);
  QPainter p(&image);
  renderer.render(&p, QRectF(0, 0, size, size));
  return image;
}

QStringList Names() {
  PathOf(QString());  // registers the resource
  QStringList names;
  for (const QString& file : QDir(QStringLiteral(":/icons/svg")).entryList({QStringLiteral("*.svg")}, QDir::Files))
    names << file.chopped(4);
  return names;
}

void FollowHint(QAbstractButton* button, std::vector<std::pair<QString, QString>> icon_by_hint) {
  new THintFollower(button, std::move(icon_by_hint));  // owned by the button
}

}  // namespace icons
