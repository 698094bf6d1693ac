/*
 * Builds the fixed-size about dialog in code: a painted gradient banner, a version label and a
 * button whose click accepts the dialog.
 */
#include "userdata/aboutform.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("Quillvex");
  setFixedSize(418, 249);
  setStyleSheet("TAboutForm { background: white; }");

  // The banner: drawn here, in the green of the main window.
  QPixmap banner(416, 190);
  QPainter p(&banner);
  QLinearGradient g(0, 0, 0, 190);
  g.setColorAt(0, QColor(0x4c, 0xa6, 0x3a));
  g.setColorAt(1, QColor(0x2e, 0x7d, 0x32));
  p.fillRect(banner.rect(), g);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(44);
  f.setBold(true);
  p.setFont(f);
  p.drawText(banner.rect(), Qt::AlignCenter, "Quillvex");
  // Painting is finished before the label is given the pixmap.
  p.end();
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(banner);
  // At x 1, the 416-pixel banner leaves one pixel of the 418-pixel-wide dialog on each side.
  Image1->setGeometry(1, 1, 416, 190);

  lbl_Version = new QLabel(QString::fromUtf16(u"Quillvex版本号：1.0.0.1"), this);
  lbl_Version->setObjectName("lbl_Version");
  QFont vf(QString::fromUtf16(u"宋体"));
  vf.setPixelSize(13);
  vf.setBold(true);
  lbl_Version->setFont(vf);
  lbl_Version->setGeometry(12, 205, 280, 24);

  btn_Close = new QPushButton(QString::fromUtf16(u"确定"), this);
  btn_Close->setObjectName("btn_Close");
  btn_Close->setGeometry(326, 203, 80, 28);
  connect(btn_Close, &QPushButton::clicked, this, &TAboutForm::btn_CloseClick);
}
