// FindLink and FindSrc on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "html/htmlpub.h"

// Both finders run on the same text and their results are dropped: only a crash or a sanitizer
// report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string href, link_text, src;
  FindLink(text, href, link_text);
  FindSrc(text, src);
  return 0;
}
