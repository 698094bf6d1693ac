#include "http/decode.h"

#include <sys/mman.h>
#include <zlib.h>

#include <cstdint>

#include "common/exception.h"

struct TInflater::Stream {
  z_stream z{};
};

namespace {

[[noreturn]] void Corrupt() { throw Exception("解压出错"); }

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

TInflater::TInflater(Format format) : z_(std::make_unique<Stream>()), slice_(new char[kSliceBytes]) {
  // 16 + MAX_WBITS reads one gzip member with its header and checks its CRC and
  // size; -15 is raw deflate.
  if (inflateInit2(&z_->z, format == Format::Gzip ? 16 + MAX_WBITS : -15) != Z_OK) {
    z_.reset();
    Corrupt();
  }
}

TInflater::~TInflater() {
  if (z_) inflateEnd(&z_->z);
}

void TInflater::Write(const char* data, size_t size, const Out& out) {
  if (ended_ || size == 0) return;
  started_ = true;
  z_stream& z = z_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  size_t in_left = size;
  for (;;) {
    const uInt in_chunk = static_cast<uInt>(in_left < (1u << 30) ? in_left : (1u << 30));
    z.avail_in = in_chunk;
    z.next_out = reinterpret_cast<Bytef*>(slice_.get());
    z.avail_out = static_cast<uInt>(kSliceBytes);
    const int rc = inflate(&z, Z_NO_FLUSH);
    in_left -= in_chunk - z.avail_in;
    const size_t produced = kSliceBytes - z.avail_out;
    if (rc == Z_STREAM_ERROR || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT) Corrupt();
    if (produced != 0) out(slice_.get(), produced);
    if (rc == Z_STREAM_END) {
      ended_ = true;
      return;
    }
    // A full slice may leave output pending: go on. Otherwise zlib took all the
    // input it could and wants the next piece.
    if (z.avail_out != 0) {
      if (in_left == 0) return;
      if (produced == 0 && in_chunk == z.avail_in) Corrupt();  // no progress: never loop on it
    }
  }
}

void TInflater::Finish() const {
  if (started_ && !ended_) Corrupt();
}
