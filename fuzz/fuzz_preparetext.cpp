// PrepareText on arbitrary bodies with each charset, then a page search. The
// first byte chooses the charset text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/htmlparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kCharsets[] = {"",        "gb2312", "GBK", "big5", "utf-8", "text/html; charset=UTF-8",
                                          "charset=big5", "auto"};
  if (size == 0) return 0;
  const char* charset = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
  THtmlParse page;
  page.Buffer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  page.PrepareText(charset);
  if (page.Text().find('\0') != std::string::npos) abort();  // NUL bytes become blanks
  std::string found;
  for (int i = 0; i < 4 && page.FindPattern("<a href=\"(.*?)\"[^>]*>(.*?)</a>", found); ++i) {
    if (page.SearchPos < 0 || static_cast<size_t>(page.SearchPos) > page.Text().size() + 1) abort();
  }
  return 0;
}
