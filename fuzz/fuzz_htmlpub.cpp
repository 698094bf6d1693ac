// FindLink, SplitAttributes, SplitUrl and JoinUrl on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "html/htmlpub.h"

// Results are dropped; only crashes or sanitizer reports count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string href, link_text, src;
  std::vector<std::string> list;
  FindLink(text, href, link_text);
  SplitAttributes(text, list);
  SplitUrl(text, list);
  // For 10 bytes, the halves are bytes 0–4 and 5–9; the second JoinUrl call keeps a fixed page
  // address in the middle argument.
  size_t half = size / 2;
  JoinUrl("", text.substr(0, half), text.substr(half));
  JoinUrl(text.substr(half), "http://h/dir/page.html", text.substr(0, half));
  FindSrc(text, src);
  return 0;
}
