#pragma once
// The about box "Quillvex": a banner and the version text.
#include <QDialog>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);
  QLabel* Image1;
  QLabel* lbl_Version;
  QPushButton* btn_Close;
  void btn_CloseClick() { accept(); }
};
