/*
 * Encodes and decodes picture cache record files and the page lists stored in them, with every
 * integer little-endian. EncodeRecord writes the current format. DecodeRecord reads either that or
 * the first, hashed, format through Reader, which refuses any read past the end. EncodePages and
 * DecodePages lay out a count, then a length-prefixed name and address for each page. Sha256 uses
 * OpenSSL's EVP digest.
 */
#include "reading/cacherecord.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {

constexpr char kMagic[] = "QVXCACHE2\n";
constexpr char kHashedMagic[] = "QVXCACHE1\n";  // the first format: a SHA-256 before the bytes
constexpr size_t kMagicSize = sizeof kMagic - 1;
// The decoder reads one magic length for both formats, so both strings must be the same size.
static_assert(sizeof kHashedMagic == sizeof kMagic);

void PutU32(std::string& out, uint32_t v) {
  // Lowest byte first: 0x0A0B0C0D is written as 0D 0C 0B 0A.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Reads fixed-size fields from a byte string, failing softly past its end.
class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  bool Bytes(size_t n, std::string& out) {
    // at_ never passes the size, so the subtraction cannot wrap, and a huge n taken from the file
    // cannot overflow at_ + n.
    if (n > s_.size() - at_) return false;
    out.assign(s_, at_, n);
    at_ += n;
    return true;
  }
  bool U32(uint32_t& v) { return Number(4, v); }
  bool U64(uint64_t& v) { return Number(8, v); }
  size_t Left() const { return s_.size() - at_; }

 private:
  template <typename T>
  bool Number(size_t n, T& v) {
    if (n > Left()) return false;
    v = 0;
    // Each byte goes through unsigned char before it is widened, so bytes above 0x7F do not
    // sign-extend into the higher bits.
    for (size_t i = 0; i < n; ++i) v |= static_cast<T>(static_cast<unsigned char>(s_[at_ + i])) << (8 * i);
    at_ += n;
    return true;
  }
  // A reference: the string must outlive the Reader.
  const std::string& s_;
  size_t at_ = 0;
};

}  // namespace

namespace cacherecord {

std::string Sha256(const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The digest must be exactly 32 bytes, or nothing is returned.
  if (EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_sha256(), nullptr) != 1 || n != kSha256Size)
    throw std::runtime_error("SHA-256 unavailable");
  return std::string(reinterpret_cast<const char*>(out), n);
}

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The file of a record: magic, key, length of the bytes, the bytes.
std::string EncodeRecord(const std::string& key, const std::string& bytes) {
  std::string out;
  out.reserve(kMagicSize + 4 + key.size() + 8 + bytes.size());
  out.append(kMagic, kMagicSize);
  PutU32(out, static_cast<uint32_t>(key.size()));
  out += key;
  PutU64(out, bytes.size());
  out += bytes;
  return out;
}

std::optional<std::string> DecodeRecord(const std::string& file, const std::string& key) {
  Reader r(file);
  std::string magic, stored_key, hash, bytes;
  uint32_t key_size;
  uint64_t size;
  if (!r.Bytes(kMagicSize, magic)) return std::nullopt;
  const bool hashed = magic == std::string(kHashedMagic, kMagicSize);
  if (!hashed && magic != std::string(kMagic, kMagicSize)) return std::nullopt;
  // Keys longer than 64 KiB are refused even when the file holds that many bytes.
  if (!r.U32(key_size) || key_size > kMaxCacheKeyBytes || !r.Bytes(key_size, stored_key)) return std::nullopt;
  if (stored_key != key) return std::nullopt;
  if (!r.U64(size)) return std::nullopt;
  // In the first format the 32-byte hash sits between the length and the bytes.
  if (hashed && !r.Bytes(kSha256Size, hash)) return std::nullopt;
  // The length must equal exactly what remains. A record claiming 100 bytes with 60 left (cut
  // short), or with 140 left, is refused.
  if (size != r.Left()) return std::nullopt;
  // This read cannot fail after the length check above, so its result is not tested.
  r.Bytes(static_cast<size_t>(size), bytes);
  // Sha256 may throw runtime_error, and that leaves DecodeRecord.
  if (hashed && Sha256(bytes) != hash) return std::nullopt;
  return bytes;
}

std::string EncodePages(const std::vector<TCachedPage>& pages) {
  std::string out;
  PutU32(out, static_cast<uint32_t>(pages.size()));
  for (const TCachedPage& p : pages) {
    PutU32(out, static_cast<uint32_t>(p.Name.size()));
    out += p.Name;
    PutU32(out, static_cast<uint32_t>(p.PageUrl.size()));
    out += p.PageUrl;
  }
  return out;
}

std::optional<std::vector<TCachedPage>> DecodePages(const std::string& bytes) {
  Reader r(bytes);
  uint32_t count;
  // The cap bounds the vector allocated before any entry is read, whatever count the file claims.
  if (!r.U32(count) || count > kMaxCachedPages) return std::nullopt;
  std::vector<TCachedPage> pages(count);
  for (TCachedPage& p : pages) {
    uint32_t n;
    if (!r.U32(n) || !r.Bytes(n, p.Name) || !r.U32(n) || !r.Bytes(n, p.PageUrl)) return std::nullopt;
  }
  // Bytes left over after the last page make the whole list invalid.
  if (r.Left() != 0) return std::nullopt;
  return pages;
}

}  // namespace cacherecord
