#pragma once
// Body decoding as the bytes arrive: "gzip" (one RFC 1952 member) and "deflate"
// (raw, window bits -15). The compressed body is never held whole: each piece
// received is inflated at once and its output handed on in slices. Corrupt or
// truncated input raises Exception("解压出错").
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The most bytes a decoded (or received) body may take.
inline constexpr size_t kMaxBodyBytes = 256u * 1024 * 1024;

// Advises huge pages for the buffer's capacity (when it is large); call it before
// the bytes are first touched.
void AdviseHugePages(std::string& buffer);

class TInflater {
 public:
  enum class Format { Gzip, RawDeflate };
  // Receives the inflated bytes, slice by slice.
  using Out = std::function<void(const char* data, size_t size)>;

  explicit TInflater(Format format);
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Inflates the next piece of the compressed data. Input after the end of the
  // compressed data is ignored.
  void Write(const char* data, size_t size, const Out& out);
  // The body has ended: raises when compressed data began and did not end.
  void Finish() const;

  // Output slice size: small enough to stay in the cache while it is copied on.
  static constexpr size_t kSliceBytes = 64 * 1024;

 private:
  struct Stream;  // the zlib stream
  std::unique_ptr<Stream> z_;
  bool started_ = false;  // some input has been given
  bool ended_ = false;    // the compressed data has ended
  std::unique_ptr<char[]> slice_;
};
