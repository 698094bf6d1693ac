// The HTTP date parser and zone offsets on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/exception.h"
#include "http/httpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    HttpDateToLocal(text);
  } catch (const EConvertError&) {
  }
  ZoneOffset(text);
  MonthFromName(text);
  return 0;
}
