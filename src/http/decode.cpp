#include "http/decode.h"

#include <zlib.h>

#include "common/exception.h"

namespace {

// Inflates all of `data` with the given window bits; the output grows
// geometrically up to `limit`. Input after the end of the compressed data is
// ignored; data that ends before it is an error.
std::string Inflate(const std::string& data, int window_bits, size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) throw Exception("解压出错");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  std::string out;
  out.resize(data.size() < 1024 ? 2048 : (data.size() * 4 < limit ? data.size() * 4 : limit));
  size_t produced = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  size_t in_left = data.size();
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= limit) throw Exception("解压出错");
      out.resize(out.size() * 2 < limit ? out.size() * 2 : limit);
    }
    const uInt in_chunk = static_cast<uInt>(in_left < (1u << 30) ? in_left : (1u << 30));
    const size_t room = out.size() - produced;
    const uInt out_chunk = static_cast<uInt>(room < (1u << 30) ? room : (1u << 30));
    z.avail_in = in_chunk;
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = out_chunk;
    int rc = inflate(&z, Z_NO_FLUSH);
    in_left -= in_chunk - z.avail_in;
    produced += out_chunk - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_STREAM_ERROR || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT)
      throw Exception("解压出错");
    // Z_BUF_ERROR with input left means the output is full; with none left the
    // data was cut short.
    if (in_left == 0 && z.avail_out != 0) throw Exception("解压出错");
  }
  out.resize(produced);
  return out;
}

}  // namespace

std::string GunzipMember(const std::string& data, size_t limit) { return Inflate(data, 16 + MAX_WBITS, limit); }

void InflateStream(std::string& stream, size_t limit) { stream = Inflate(stream, -15, limit); }
