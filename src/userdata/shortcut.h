#pragma once
// Shortcut values (virtual-key code in the low byte, 8192 Shift, 16384 Ctrl,
// 32768 Alt) to and from Qt key combinations, for the hot-key boxes.
#include <QKeyCombination>

#include "userdata/configfile.h"

// 0 when the key has no virtual-key code.
TShortCut ShortCutFromKey(QKeyCombination key);
// Qt::Key_unknown for 0 or a code without a Qt key.
QKeyCombination KeyFromShortCut(TShortCut value);
