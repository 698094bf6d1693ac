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

// Text in the named character set (a locale's codeset) to GBK. UTF-8 as
// Utf8ToGbk; for other sets the empty text when the set is unknown or any
// sequence cannot be converted.
std::string CharsetToGbk(std::string_view text, const std::string& charset);

// GBK to UTF-8. A byte sequence that is not GBK becomes U+FFFD.
std::string GbkToUtf8(std::string_view text);

// One Unicode character to GBK (one or two bytes); false when GBK has no form of
// it or it is no character (a surrogate, above U+10FFFF).
bool CharToGbk(char32_t character, std::string& gbk);

// One two-byte BIG5 character to GBK; "?" when GBK has no such character.
std::string Big5CharToGbk(char lead, char trail);

}  // namespace platform
