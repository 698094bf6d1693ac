#pragma once
// A shortcut value, as the settings keep hot keys: the Windows virtual-key code in
// the low byte, plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt; 0 is none.
#include <cstdint>

using TShortCut = uint16_t;
inline constexpr TShortCut kShift = 8192, kCtrl = 16384, kAlt = 32768;
inline constexpr TShortCut kShortCutModifiers = kShift | kCtrl | kAlt;
