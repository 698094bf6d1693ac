#pragma once
// Body decoding: "gzip" (one RFC 1952 member) and "deflate" (raw, window bits
// -15). Output is bounded; corrupt, truncated or oversized input raises
// Exception("解压出错").
#include <string>

// The most bytes a decoded (or received) body may take.
inline constexpr size_t kMaxBodyBytes = 256u * 1024 * 1024;

// Advises huge pages for the buffer's capacity (when it is large); call it before
// the bytes are first touched.
void AdviseHugePages(std::string& buffer);

std::string GunzipMember(const std::string& data, size_t limit = kMaxBodyBytes);
// Replaces `stream` by its inflated content.
void InflateStream(std::string& stream, size_t limit = kMaxBodyBytes);
