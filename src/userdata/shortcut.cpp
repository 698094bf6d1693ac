#include "userdata/shortcut.h"

#include <utility>

namespace {

// Virtual-key codes of the keys that are not letters or digits.
const std::pair<int, Qt::Key> kKeys[] = {
    {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return},   {0x1B, Qt::Key_Escape},
    {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp},   {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
    {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},     {0x26, Qt::Key_Up},       {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert},   {0x2E, Qt::Key_Delete},   {0x6A, Qt::Key_Asterisk},
    {0x6B, Qt::Key_Plus},      {0x6D, Qt::Key_Minus},    {0x6F, Qt::Key_Slash},    {0xBA, Qt::Key_Semicolon},
    {0xBB, Qt::Key_Equal},     {0xBC, Qt::Key_Comma},    {0xBE, Qt::Key_Period},   {0xC0, Qt::Key_QuoteLeft},
    {0xDB, Qt::Key_BracketLeft}, {0xDC, Qt::Key_Backslash}, {0xDD, Qt::Key_BracketRight}, {0xDE, Qt::Key_Apostrophe},
};

int VirtualKey(Qt::Key key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
  for (const auto& [vk, k] : kKeys)
    if (k == key) return vk;
  return 0;
}

Qt::Key QtKey(int vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<Qt::Key>(vk);
  if (vk >= 0x70 && vk <= 0x87) return static_cast<Qt::Key>(Qt::Key_F1 + (vk - 0x70));
  for (const auto& [v, k] : kKeys)
    if (v == vk) return k;
  return Qt::Key_unknown;
}

}  // namespace

TShortCut ShortCutFromKey(QKeyCombination key) {
  int vk = VirtualKey(key.key());
  if (vk == 0) return 0;
  unsigned value = static_cast<unsigned>(vk);
  Qt::KeyboardModifiers m = key.keyboardModifiers();
  if (m & Qt::ShiftModifier) value += kShift;
  if (m & Qt::ControlModifier) value += kCtrl;
  if (m & Qt::AltModifier) value += kAlt;
  return static_cast<TShortCut>(value);
}

QKeyCombination KeyFromShortCut(TShortCut value) {
  Qt::Key key = QtKey(value & 0xFF);
  if (value == 0 || key == Qt::Key_unknown) return QKeyCombination(Qt::Key_unknown);
  Qt::KeyboardModifiers m;
  if (value & kShift) m |= Qt::ShiftModifier;
  if (value & kCtrl) m |= Qt::ControlModifier;
  if (value & kAlt) m |= Qt::AltModifier;
  return QKeyCombination(m, key);
}
