#pragma once
// A hot-key box: holds one shortcut value and takes the next key pressed in it.
// A value without a key (a code no keyboard key gives) is kept as it is and
// shown as its number, so confirming the dialog never changes it unasked.
#include <QLineEdit>

#include "userdata/configfile.h"

class THotKeyEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit THotKeyEdit(QWidget* parent = nullptr);

  TShortCut ShortCut() const { return value_; }
  void SetShortCut(TShortCut value);

 protected:
  bool event(QEvent* event) override;  // takes Tab and Shift+Tab as keys
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TShortCut value_ = 0;
};
