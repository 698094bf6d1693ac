// The URL model on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMyUrl url;
  url.Parse(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
