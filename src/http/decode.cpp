#include "http/decode.h"

#include <sys/mman.h>
#include <zlib.h>

#include <cstdint>

#include "common/exception.h"

namespace {

// Output is written in slices that stay in the cache while zlib checks them.
constexpr size_t kSlice = 256 * 1024;
// Deflate cannot expand data by more than about 1,032 to 1.
constexpr size_t kMaxRatio = 1032;

// Makes room for `size` bytes: capacity grows geometrically (huge pages advised
// before the new block is touched), and only the bytes asked for are sized.
void GrowTo(std::string& buffer, size_t size) {
  if (size > buffer.capacity()) {
    std::string bigger;
    bigger.reserve(size > 2 * buffer.capacity() ? size : 2 * buffer.capacity());
    AdviseHugePages(bigger);
    bigger.assign(buffer);
    buffer.swap(bigger);
  }
  buffer.resize(size);
}

// Inflates all of `data` with the given window bits, up to `limit` bytes. Input
// after the end of the compressed data is ignored; data that ends before it is
// an error. `size_hint` only reserves, capped by what the input could expand to.
std::string Inflate(const std::string& data, int window_bits, size_t limit, size_t size_hint) {
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) throw Exception("解压出错");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  std::string out;
  size_t reserve = size_hint ? size_hint + 1 : (data.size() < 512 ? 2048 : data.size() * 4);
  const size_t plausible = data.size() > limit / kMaxRatio ? limit : data.size() * kMaxRatio + 2048;
  if (reserve > plausible) reserve = plausible;
  if (reserve > limit) reserve = limit;
  out.reserve(reserve);
  AdviseHugePages(out);
  size_t produced = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  size_t in_left = data.size();
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= limit) throw Exception("解压出错");
      // Fill what is reserved, then double; never more than a slice at a time.
      size_t want = out.capacity() > produced ? out.capacity() - produced : produced;
      if (want < 2048) want = 2048;
      if (want > kSlice) want = kSlice;
      GrowTo(out, limit - produced > want ? produced + want : limit);
    }
    const uInt in_chunk = static_cast<uInt>(in_left < (1u << 30) ? in_left : (1u << 30));
    const uInt out_chunk = static_cast<uInt>(out.size() - produced);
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

void AdviseHugePages(std::string& buffer) {
  // A 50 MB body then costs a hundred page faults instead of twelve thousand.
  constexpr uintptr_t kHuge = 2u << 20;
  if (buffer.capacity() < 4 * kHuge) return;
  auto begin = reinterpret_cast<uintptr_t>(buffer.data());
  uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  uintptr_t last = (begin + buffer.capacity()) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::string GunzipMember(const std::string& data, size_t limit) {
  if (data.empty()) return {};
  // The member's last four bytes give the decoded size (modulo 2^32), as the
  // server says: a hint for the first reservation, never memory committed.
  size_t hint = 0;
  if (data.size() >= 18) {
    const auto* t = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
    hint = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<size_t>(t[3]) << 24);
  }
  return Inflate(data, 16 + MAX_WBITS, limit, hint);
}

void InflateStream(std::string& stream, size_t limit) {
  if (stream.empty()) return;  // nothing inflates to nothing
  stream = Inflate(stream, -15, limit, 0);
}
