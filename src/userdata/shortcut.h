#pragma once
// Shortcut values (Windows virtual-key code in the low byte, 8192 Shift, 16384
// Ctrl, 32768 Alt) to and from Qt key combinations, for the hot-key boxes and the
// viewer's keys.
#include <QKeyCombination>

#include "userdata/configfile.h"

// The value of a key as a keyboard produces it: keypad keys (KeypadModifier) by
// their keypad codes, the punctuation keys by their US-layout codes, and a
// shifted symbol ("!", "_", Shift+Tab) as its base key plus Shift. 0 when the key
// has no virtual-key code (a modifier alone, a key of another layout).
TShortCut ShortCutFromKey(QKeyCombination key);
// The Qt key that gives `value` back through ShortCutFromKey; Qt::Key_unknown
// for 0 or a code that no key maps to.
QKeyCombination KeyFromShortCut(TShortCut value);
