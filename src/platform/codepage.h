#pragma once
// The one place where text changes character set. Text in memory is GBK; pages
// arrive as UTF-8 or BIG5, and the windows and the command-line tool speak UTF-8.
#include <string>
#include <string_view>

namespace platform {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF, no truncated sequence).
bool IsValidUtf8(std::string_view text);

// UTF-8 to GBK. Malformed UTF-8 anywhere gives the empty text; a character that
// GBK cannot hold becomes "?".
std::string Utf8ToGbk(std::string_view text);

// GBK to UTF-8. A byte sequence that is not GBK becomes U+FFFD.
std::string GbkToUtf8(std::string_view text);

// One two-byte BIG5 character to GBK; "?" when GBK has no such character.
std::string Big5CharToGbk(char lead, char trail);

}  // namespace platform
