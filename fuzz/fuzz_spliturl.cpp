// SplitUrl on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "html/htmlpub.h"

// The bytes go in as a single string, NUL bytes included, and the split list is thrown away.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> list;
  SplitUrl(std::string(reinterpret_cast<const char*>(data), size), list);
  return 0;
}
