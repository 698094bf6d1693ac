// quillvex-icon SIZE OUT.png: writes the application icon as a PNG of SIZE pixels.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "icons/icons.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) < 1 || std::atoi(argv[1]) > 1024) {
    std::fprintf(stderr, "usage: quillvex-icon SIZE OUT.png\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QImage image = icons::Render(icons::kAppIcon, std::atoi(argv[1]));
  if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "quillvex-icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
