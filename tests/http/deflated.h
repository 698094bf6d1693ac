#pragma once
// Compressed bodies for the tests' servers.
#include <zlib.h>

#include <string>

namespace httptest {

// One deflate stream of `data`: window bits 16+15 give a gzip member, -15 raw
// deflate. Level 1 keeps large bodies quick to make.
inline std::string Deflated(const std::string& data, int window_bits, int level = 9) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace httptest
