// JoinUrl with arbitrary base, page address and link (the input split in three).
#include <cstddef>
#include <cstdint>
#include <string>

#include "html/htmlpub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t a = text.find('\n'), b = a == std::string::npos ? a : text.find('\n', a + 1);
  if (b == std::string::npos) {
    JoinUrl("", "http://h/dir/page.html?q=1", text);
    return 0;
  }
  JoinUrl(text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1));
  return 0;
}
