// "后退", "前进" and "刷新" from the keyboard as a reader knows them from a web
// browser, and from the mouse's side buttons (TMainForm::eventFilter). They act
// on the list while its tab is shown. Backspace goes back only outside the
// search box: the box takes it as an editing key first.
#include <QApplication>
#include <QShortcut>
#include <QTabWidget>

#include "app/mainform.h"

void TMainForm::BuildNavigationKeys() {
  const struct {
    std::initializer_list<QKeySequence> keys;
    void (TMainForm::*run)();
  } commands[] = {
      {{QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Back)},
       &TMainForm::btn_BackClick},
      {{QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::Key_Forward)}, &TMainForm::btn_ForwardClick},
      {{QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_Refresh)},
       &TMainForm::btn_RefreshClick},
  };
  for (const auto& c : commands)
    for (const QKeySequence& key : c.keys) {
      auto* shortcut = new QShortcut(key, this);
      connect(shortcut, &QShortcut::activated, this, [this, run = c.run] {
        if (pgc_Work->currentIndex() == 1) (this->*run)();
      });
    }
  // The side buttons are seen before any control under the pointer takes them.
  qApp->installEventFilter(this);
}
