#pragma once
// The file of one picture cache record: a magic line, the key, the length and
// the SHA-256 of the bytes, then the bytes; and the file helpers the cache needs
// (bounded reads, temporary files flushed to the disk before they are renamed).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t kMaxCacheKeyBytes = 64u << 10;
inline constexpr uint32_t kMaxCachedPages = 100000;
inline constexpr size_t kSha256Size = 32;
// Part of the name of every temporary file, so that leftovers can be found.
inline constexpr char kTempMark[] = ".tmp-";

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
// The bytes of a record file whose magic, key, length and hash all hold.
std::optional<std::string> DecodeRecord(const std::string& file, const std::string& key);

std::string EncodePages(const std::vector<TCachedPage>& pages);
std::optional<std::vector<TCachedPage>> DecodePages(const std::string& bytes);

// Reads a whole regular file of at most `limit` bytes; false when it is missing,
// unreadable or larger.
bool ReadBounded(const std::string& path, uint64_t limit, std::string& out);
// Writes `bytes` to a new temporary file beside `path`, flushed to the disk;
// answers its name, or empty on failure (nothing left behind).
std::string WriteTemporary(const std::string& path, const std::string& bytes);

}  // namespace cacherecord
