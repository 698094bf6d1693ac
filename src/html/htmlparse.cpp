/*
 * THtmlParse keeps a fetched page in Buffer, converts it to GBK from Big5 or UTF-8 according to a
 * charset text, and then finds regex matches in it one after another. PrepareText must run first,
 * since it resets SearchPos and sets text_, CharsetKind and BaseHref. Compiled caches each regex
 * by its pattern string.
 */
#include "html/htmlparse.h"

#include <algorithm>

#include "common/helpers.h"
#include "platform/codepage.h"

// Returns the index of the first marker found, in the order gb2312, gbk, big5, utf:
// "charset=UTF-8" gives 3. Text with no marker also gives 0.
int THtmlParse::CharsetKindOf(const std::string& text) {
  static const char* const kMarkers[] = {"gb2312", "gbk", "big5", "utf"};
  std::string lower = LowerAscii(text);
  for (int i = 0; i < 4; ++i)
    if (lower.find(kMarkers[i]) != std::string::npos) return i;
  return 0;
}

std::string Big5ToGbk(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A lead byte takes the next byte with it; a lead byte that ends the text is copied alone.
    if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
      out += platform::Big5CharToGbk(text[i], text[i + 1]);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void THtmlParse::PrepareText(const std::string& charset_text) {
  SearchPos = 0;
  CharsetKind = -1;
  int kind = CharsetKindOf(charset_text);
  // Since kind is never -1, CharsetKind and CharsetName are set on every call.
  if (kind != CharsetKind) {
    CharsetKind = kind;
    CharsetName = charset_text;
  }
  converted_ = true;
  if (Buffer.empty()) {
    text_.clear();
    return;
  }
  // Null bytes become blanks before conversion and matching.
  std::replace(Buffer.begin(), Buffer.end(), '\0', ' ');
  switch (CharsetKind) {
    case 2:
      text_ = Big5ToGbk(Buffer);
      break;
    case 3:
      text_ = platform::Utf8ToGbk(Buffer);
      break;
    // For gb2312, gbk or an unknown charset, text_ is left empty and converted_ is false.
    default:
      text_.clear();
      converted_ = false;
  }
  BaseHref.clear();
  TRegex::Match m;
  const TRegex& base = Compiled("<base href=\"(.*?)\"");
  if (base.Find(Text(), 0, m))
    for (std::string_view g : m.groups) BaseHref.append(g);
}

const TRegex& THtmlParse::Compiled(const std::string& pattern) {
  auto it = patterns_.find(pattern);
  // Each regex is held by a unique_ptr, so the returned reference stays valid as the cache grows.
  if (it == patterns_.end()) it = patterns_.emplace(pattern, std::make_unique<TRegex>(pattern, true)).first;
  return *it->second;
}

bool THtmlParse::FindPattern(const std::string& pattern, std::string& text) {
  const TRegex& re = Compiled(pattern);
  TRegex::Match& m = match_;
  if (SearchPos < 0 || !re.Find(Text(), static_cast<size_t>(SearchPos), m)) return false;
  if (re.GroupCount() == 0) {
    text.assign(Text(), m.start, m.end - m.start);
  } else {
    // The first non-empty group is used; if every group is empty, `text` is left as it was.
    for (std::string_view g : m.groups)
      if (!g.empty()) {
        text.assign(g);
        break;
      }
  }
  // Moves past an empty match, so an empty match at 5 sets SearchPos to 6 and the search cannot
  // stall at one place.
  SearchPos = static_cast<int>(m.end == m.start ? m.end + 1 : m.end);
  return true;
}
