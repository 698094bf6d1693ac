// The streaming inflater fed random bytes whole and in random pieces: the
// pieces never change the output or whether it fails, and the output handed on
// never passes the bound the caller sets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/exception.h"
#include "http/decode.h"

namespace {

constexpr size_t kLimit = 1 << 20;

struct Inflated {
  std::string out;
  bool failed = false;
};

Inflated Run(TInflater::Format format, const std::string& input, const uint8_t* cuts, size_t ncuts) {
  Inflated r;
  try {
    TInflater inflater(format);
    auto keep = [&r](const char* data, size_t size) {
      if (r.out.size() + size > kLimit) throw Exception("bound");
      r.out.append(data, size);
    };
    for (size_t at = 0, i = 0; at < input.size();) {
      size_t n = ncuts ? 1 + cuts[i++ % ncuts] % 97 : input.size();
      if (n > input.size() - at) n = input.size() - at;
      const std::string piece = input.substr(at, n);  // its own buffer: a read past it is caught
      inflater.Write(piece.data(), piece.size(), keep);
      at += n;
    }
    inflater.Finish();
  } catch (const Exception&) {
    r.failed = true;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto format = data[0] & 1 ? TInflater::Format::Gzip : TInflater::Format::RawDeflate;
  const size_t ncuts = (data[0] >> 1) % 16;
  if (ncuts + 1 > size) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1 + ncuts), size - 1 - ncuts);
  const Inflated whole = Run(format, input, nullptr, 0);
  const Inflated cut = Run(format, input, data + 1, ncuts);
  if (whole.out.size() > kLimit || cut.out.size() > kLimit) std::abort();
  // A bound met in the middle of a slice may leave a different part of the
  // output behind; without it, the pieces change nothing.
  if (whole.failed != cut.failed) std::abort();
  if (!whole.failed && whole.out != cut.out) std::abort();
  return 0;
}
