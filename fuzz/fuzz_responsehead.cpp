// The response-head parser fed random bytes in random splits: never reads past a
// buffer, and the result does not depend on the splits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/responsehead.h"

namespace {

struct Result {
  bool complete;
  std::string status;
  size_t headers;
  size_t body_at;
};

Result Parse(const std::string& input, const uint8_t* splits, size_t nsplits) {
  TParseResponseHead p;
  size_t at = 0, i = 0;
  Result r{false, "", 0, 0};
  // Feed never raises: a date that cannot be read is left out.
  while (at < input.size() && !p.HeadComplete) {
    size_t n = nsplits ? 1 + splits[i++ % nsplits] % 64 : input.size();
    if (n > input.size() - at) n = input.size() - at;
    // Each piece in a buffer of its own, so that a read past it is caught.
    std::string piece = input.substr(at, n);
    p.Feed(piece.data(), static_cast<int>(piece.size()));
    if (p.HeadComplete) r.body_at = at + static_cast<size_t>(p.BodyOffset);
    at += n;
  }
  r.complete = p.HeadComplete;
  r.status = p.StatusCode;
  r.headers = p.Headers.size();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t nsplits = data[0] % 16;
  if (nsplits + 1 > size) return 0;
  std::string input(reinterpret_cast<const char*>(data + 1 + nsplits), size - 1 - nsplits);
  Result whole = Parse(input, nullptr, 0);
  Result split = Parse(input, data + 1, nsplits);
  // A head that never completes may stop at different points; a complete one may not.
  if (whole.complete != split.complete ||
      (whole.complete && (whole.status != split.status || whole.headers != split.headers ||
                          whole.body_at != split.body_at)))
    std::abort();
  return 0;
}
