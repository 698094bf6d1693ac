#pragma once
// The file of one picture cache record: a magic line, the key, the length of the
// bytes, then the bytes. The file is written whole and renamed into place, so a
// record is the old one, the new one, or missing or cut short (which its length
// shows); no checksum is needed. Records of the first format also carry the
// SHA-256 of their bytes, and still read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t kMaxCacheKeyBytes = 64u << 10;
inline constexpr uint32_t kMaxCachedPages = 100000;
inline constexpr size_t kSha256Size = 32;

// A page of a chapter as its page list names it.
struct TCachedPage {
  std::string Name;     // "第n页"
  std::string PageUrl;  // the picture page's HTML address
  bool operator==(const TCachedPage&) const = default;
};

namespace cacherecord {

std::string Sha256(const std::string& bytes);
std::string HexOf(const std::string& bytes);  // lower-case hex digits

std::string EncodeRecord(const std::string& key, const std::string& bytes);
// The bytes of a record file whose magic, key and length hold (and, in a record
// of the first format, its hash).
std::optional<std::string> DecodeRecord(const std::string& file, const std::string& key);

std::string EncodePages(const std::vector<TCachedPage>& pages);
std::optional<std::vector<TCachedPage>> DecodePages(const std::string& bytes);

}  // namespace cacherecord
