/*
 * Converts between Qt key combinations and shortcut values that keep a virtual-key code in the low
 * byte, with the kShift, kCtrl and kAlt flags added. ShortCutFromKey tries keypad codes, then
 * letters, digits and F-keys, then the tables. KeyFromShortCut goes back the other way, and the
 * first table row of a code decides the Qt key it answers. A key without a code answers 0. A value
 * with an unknown code, or with other bits set, answers Key_unknown, which the hot-key box shows
 * as a number.
 */
#include "userdata/shortcut.h"

namespace {

// One Qt key and its virtual-key code. Keys and codes may repeat across rows, and each search
// takes the first match.
struct KeyCode {
  Qt::Key key;
  int vk;
};

// Keys by their virtual-key codes, besides letters, digits and F1-F24. The first
// row of a code is the key shown for it.
const KeyCode kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09}, {Qt::Key_Clear, 0x0C}, {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D}, {Qt::Key_Pause, 0x13}, {Qt::Key_CapsLock, 0x14}, {Qt::Key_Escape, 0x1B},
    {Qt::Key_Space, 0x20}, {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24}, {Qt::Key_Left, 0x25}, {Qt::Key_Up, 0x26}, {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28}, {Qt::Key_Select, 0x29}, {Qt::Key_Printer, 0x2A}, {Qt::Key_Execute, 0x2B},
    {Qt::Key_Print, 0x2C}, {Qt::Key_SysReq, 0x2C}, {Qt::Key_Insert, 0x2D}, {Qt::Key_Delete, 0x2E},
    {Qt::Key_Help, 0x2F}, {Qt::Key_Menu, 0x5D}, {Qt::Key_Sleep, 0x5F}, {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},
    // Browser, volume, media and launch keys.
    {Qt::Key_Back, 0xA6}, {Qt::Key_Forward, 0xA7}, {Qt::Key_Refresh, 0xA8}, {Qt::Key_Stop, 0xA9},
    {Qt::Key_Search, 0xAA}, {Qt::Key_Favorites, 0xAB}, {Qt::Key_HomePage, 0xAC}, {Qt::Key_VolumeMute, 0xAD},
    {Qt::Key_VolumeDown, 0xAE}, {Qt::Key_VolumeUp, 0xAF}, {Qt::Key_MediaNext, 0xB0},
    {Qt::Key_MediaPrevious, 0xB1}, {Qt::Key_MediaStop, 0xB2}, {Qt::Key_MediaTogglePlayPause, 0xB3},
    {Qt::Key_MediaPlay, 0xB3}, {Qt::Key_LaunchMail, 0xB4}, {Qt::Key_LaunchMedia, 0xB5},
    {Qt::Key_Launch0, 0xB6}, {Qt::Key_Launch1, 0xB7},
    // The punctuation keys of the main keyboard (US layout).
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Equal, 0xBB}, {Qt::Key_Comma, 0xBC}, {Qt::Key_Minus, 0xBD},
    {Qt::Key_Period, 0xBE}, {Qt::Key_Slash, 0xBF}, {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
};

// What Shift makes of a key of the US layout: the symbol and its key.
const KeyCode kShifted[] = {
    {Qt::Key_Backtab, 0x09}, {Qt::Key_ParenRight, '0'}, {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'}, {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'}, {Qt::Key_Colon, 0xBA},
    {Qt::Key_Plus, 0xBB}, {Qt::Key_Less, 0xBC}, {Qt::Key_Underscore, 0xBD}, {Qt::Key_Greater, 0xBE},
    {Qt::Key_Question, 0xBF}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Bar, 0xDC},
    {Qt::Key_BraceRight, 0xDD}, {Qt::Key_QuoteDbl, 0xDE},
};

// The keypad's own codes (0x60-0x6F); navigation keys of the keypad (Num Lock
// off) and its Enter have the main keys' codes.
const KeyCode kKeypad[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B}, {Qt::Key_Minus, 0x6D},
    {Qt::Key_Period, 0x6E},   {Qt::Key_Comma, 0x6E}, {Qt::Key_Slash, 0x6F},
};

// Answers 0, the "no code" value everywhere here, when the key is not in the range. For example
// Key_Enter gives 0x0D.
int Find(const KeyCode* begin, const KeyCode* end, Qt::Key key) {
  for (const KeyCode* k = begin; k != end; ++k)
    if (k->key == key) return k->vk;
  return 0;
}

// The first row of a code wins, so 0x0D gives Key_Return, 0x2C gives Key_Print and 0xB3 gives
// Key_MediaTogglePlayPause.
Qt::Key Find(const KeyCode* begin, const KeyCode* end, int vk) {
  for (const KeyCode* k = begin; k != end; ++k)
    if (k->vk == vk) return k->key;
  return Qt::Key_unknown;
}

}  // namespace

TShortCut ShortCutFromKey(QKeyCombination combination) {
  const Qt::Key key = combination.key();
  const Qt::KeyboardModifiers m = combination.keyboardModifiers();
  int vk = 0;
  bool shifted = false;
  if (m & Qt::KeypadModifier) {
    // For example keypad 7 gives 0x60 + 7 = 0x67. Keypad keys not found here, such as Enter, keep
    // vk 0 and fall through to the main keys' codes.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) vk = 0x60 + (key - Qt::Key_0);
    else vk = Find(std::begin(kKeypad), std::end(kKeypad), key);
  }
  if (vk == 0) {
    // Qt's codes for A-Z and 0-9 equal their ASCII values, which are also their virtual-key codes.
    // F-keys count up from 0x70, so F1 gives 0x70 and F24 gives 0x87.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) vk = key;
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) vk = 0x70 + (key - Qt::Key_F1);
    else if ((vk = Find(std::begin(kKeys), std::end(kKeys), key)) == 0)
      shifted = (vk = Find(std::begin(kShifted), std::end(kShifted), key)) != 0;
  }
  if (vk == 0) return 0;
  unsigned value = static_cast<unsigned>(vk);
  // Shift is added once even when both the symbol and the modifier ask for it. Shift+Ctrl giving
  // '!' stores 0x31 + kShift + kCtrl. Other modifiers, such as Meta, are dropped.
  if (shifted || (m & Qt::ShiftModifier)) value += kShift;
  if (m & Qt::ControlModifier) value += kCtrl;
  if (m & Qt::AltModifier) value += kAlt;
  return static_cast<TShortCut>(value);
}

QKeyCombination KeyFromShortCut(TShortCut value) {
  const int vk = value & 0xFF;
  Qt::KeyboardModifiers m;
  if (value & kShift) m |= Qt::ShiftModifier;
  if (value & kCtrl) m |= Qt::ControlModifier;
  if (value & kAlt) m |= Qt::AltModifier;
  Qt::Key key = Qt::Key_unknown;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) key = static_cast<Qt::Key>(vk);
  else if (vk >= 0x70 && vk <= 0x87) key = static_cast<Qt::Key>(Qt::Key_F1 + (vk - 0x70));
  else if (vk >= 0x60 && vk <= 0x6F) {
    // Codes 0x60-0x69 give the keypad digits. The rest go through kKeypad, where 0x6E answers
    // Key_Period and a code without a row, such as 0x6C, answers Key_unknown.
    key = vk <= 0x69 ? static_cast<Qt::Key>(Qt::Key_0 + (vk - 0x60)) : Find(std::begin(kKeypad), std::end(kKeypad), vk);
    m |= Qt::KeypadModifier;
  } else key = Find(std::begin(kKeys), std::end(kKeys), vk);
  // Bits above the modifiers (an extended-key flag) have no key either.
  if (key == Qt::Key_unknown || (value & ~(0xFF | kShift | kCtrl | kAlt)) != 0) return QKeyCombination(Qt::Key_unknown);
  // Only a known key keeps its modifiers. An unknown one answers a bare Key_unknown.
  return QKeyCombination(m, key);
}
