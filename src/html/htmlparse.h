#pragma once
// A received page: the raw body bytes, turned by PrepareText into one GBK text
// that FindPattern walks through, match by match.
#include <map>
#include <memory>
#include <string>

#include "html/regex.h"

class THtmlParse {
 public:
  // The raw body; the HTTP client empties it and appends to it.
  std::string Buffer;

  int SearchPos = 0;      // offset in Text() where the next FindPattern starts
  int CharsetKind = -1;   // -1 before detection; 0 gb2312, 1 gbk, 2 big5, 3 utf
  std::string CharsetName;
  std::string BaseHref;

  // Converts the buffer to GBK by the charset text (a Content-Type value, or a
  // charset name): NUL bytes become blanks, BIG5 and UTF-8 are converted (invalid
  // UTF-8 gives the empty text); then finds the page's base reference.
  void PrepareText(const std::string& charset_text);
  // The first non-empty capture group (or the whole match for a pattern without
  // groups) of the next match at or after SearchPos. Raises when the pattern does
  // not compile.
  bool FindPattern(const std::string& pattern, std::string& text);
  // The prepared text: the buffer itself when no conversion was needed.
  const std::string& Text() const { return converted_ ? text_ : Buffer; }

  // 0 gb2312, 1 gbk, 2 big5, 3 utf: the first marker found in the lowercased text.
  static int CharsetKindOf(const std::string& text);

 private:
  const TRegex& Compiled(const std::string& pattern);
  std::string text_;
  bool converted_ = true;  // false: the text is Buffer itself
  TRegex::Match match_;    // reused by every search
  std::map<std::string, std::unique_ptr<TRegex>> patterns_;  // each compiled once
};

// Each two-byte BIG5 character converted to GBK; other bytes kept.
std::string Big5ToGbk(const std::string& text);
