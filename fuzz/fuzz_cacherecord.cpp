// The picture cache's record files and page lists on arbitrary bytes: never
// more than the input, and what decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reading/cacherecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (auto body = cacherecord::DecodeRecord(bytes, "Phttp://h/1.jpg")) {
    if (body->size() > bytes.size()) std::abort();
    // A record of the first format encodes back in the present one.
    if (bytes.rfind("QVXCACHE2\n", 0) == 0 && cacherecord::EncodeRecord("Phttp://h/1.jpg", *body) != bytes)
      std::abort();
  }
  if (auto pages = cacherecord::DecodePages(bytes)) {
    if (cacherecord::EncodePages(*pages) != bytes) std::abort();
  }
  if (size <= kMaxCacheKeyBytes) {
    auto round = cacherecord::DecodeRecord(cacherecord::EncodeRecord(bytes, bytes), bytes);
    if (!round || *round != bytes) std::abort();
  }
  return 0;
}
