// SplitAttributes and GetAttr on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "html/htmlpub.h"

// Both calls get the whole input as one string. Their results are dropped, so only a crash or a
// sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> list;
  SplitAttributes(text, list);
  GetAttr(text, "href");
  return 0;
}
