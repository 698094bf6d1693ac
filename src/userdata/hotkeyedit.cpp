#include "userdata/hotkeyedit.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "userdata/shortcut.h"

THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void THotKeyEdit::SetShortCut(TShortCut value) {
  value_ = value;
  QKeyCombination key = KeyFromShortCut(value);
  if (value == 0) setText({});
  else if (key.key() == Qt::Key_unknown) setText(QString::number(value));
  else setText(QKeySequence(key).toString(QKeySequence::NativeText));
}

bool THotKeyEdit::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QLineEdit::event(event);
}

void THotKeyEdit::keyPressEvent(QKeyEvent* event) {
  event->accept();
  // Backspace or Delete alone empties the box, as in the system's hot-key boxes.
  if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    SetShortCut(0);
    return;
  }
  // A modifier alone, or a key without a code, leaves the box as it was.
  if (TShortCut value = ShortCutFromKey(event->keyCombination())) SetShortCut(value);
}
