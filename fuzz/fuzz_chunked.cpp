// The chunked decoder fed random bytes whole and in random pieces, without a
// socket: the pieces never change the body, the result or the bytes taken, and
// the body never passes the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/chunked.h"

namespace {

constexpr size_t kLimit = 4096;

struct Decoded {
  TChunkedDecoder::Result result = TChunkedDecoder::Result::NeedMore;
  std::string body;
  size_t used = 0;
};

Decoded Decode(const std::string& input, const uint8_t* cuts, size_t ncuts) {
  TChunkedDecoder d(kLimit);
  Decoded out;
  size_t at = 0, i = 0;
  while (at < input.size() && out.result == TChunkedDecoder::Result::NeedMore) {
    size_t n = ncuts ? 1 + cuts[i++ % ncuts] % 64 : input.size();
    if (n > input.size() - at) n = input.size() - at;
    // Each piece in a buffer of its own, so that a read past it is caught.
    const std::string piece = input.substr(at, n);
    auto step = d.Feed(piece.data(), piece.size(), out.body);
    if (step.used > piece.size()) std::abort();
    out.used += step.used;
    out.result = step.result;
    if (out.result == TChunkedDecoder::Result::NeedMore && step.used != piece.size()) std::abort();
    at += n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t ncuts = data[0] % 16;
  if (ncuts + 1 > size) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1 + ncuts), size - 1 - ncuts);
  const Decoded whole = Decode(input, nullptr, 0);
  const Decoded cut = Decode(input, data + 1, ncuts);
  if (whole.body.size() > kLimit || whole.result != cut.result || whole.used != cut.used || whole.body != cut.body)
    std::abort();
  return 0;
}
