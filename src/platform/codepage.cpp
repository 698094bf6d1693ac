/*
 * Converts text between GBK and UTF-8 or other character sets with iconv. Converter owns one iconv
 * descriptor, and its Run method converts a whole buffer in chunks. At each sequence that cannot
 * be converted, Run appends a caller-given replacement and lets a caller-given function decide how
 * many bytes to skip. The fixed directions each keep a thread_local Converter, so a descriptor and
 * its shift state are never shared between threads. CharsetToGbk opens a fresh Converter per call
 * because its source set varies.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

class Converter {
 public:
  // iconv_open signals failure with (iconv_t)-1. Throwing here means every constructed Converter
  // holds a usable descriptor, so the destructor can close it unconditionally.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts the whole input; at a sequence that cannot be converted, appends
  // `replacement` and skips `skip(remaining input)` bytes.
  template <typename Skip>
  std::string Run(std::string_view in, std::string_view replacement, Skip skip) {
    // Clears any shift state left by an earlier call on the same thread_local descriptor.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() + in.size() / 2 + 16);
    // iconv takes a non-const char** for its input, hence the cast.
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buf[8192];
    while (src_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof buf;
      size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      // iconv advances `src` and `dst` past what it converted even when it fails, so the converted
      // part is appended before errno is examined. E2BIG only means `buf` filled up, and the loop
      // continues with an emptied buffer.
      out.append(buf, dst - buf);
      if (rc != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: an unconvertible or truncated sequence.
      out.append(replacement);
      size_t n = skip(std::string_view(src, src_left));
      // A skip of 0, or one longer than the remaining input, is forced to 1. This keeps the loop
      // advancing and never steps past the end of the input.
      if (n == 0 || n > src_left) n = 1;
      src += n;
      src_left -= n;
      // Resets the state after a skip, so the next sequence starts clean.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with this lead byte (1 for a bad lead).
size_t Utf8SequenceLength(unsigned char c) {
  // Used only to skip past a failed character; a stray continuation byte or an invalid lead skips
  // one byte.
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t len;
    unsigned cp;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, so the range starts at
    // 0xC2; leads above 0xF4 would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < len) return false;
    for (size_t i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is an overlong three-byte form; F4 90 80
    // 80 decodes to 0x110000, past the Unicode range.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    p += len;
  }
  return true;
}

std::string Utf8ToGbk(std::string_view text) {
  // Because the input is validated first, iconv fails here only on characters GBK lacks. Each such
  // character becomes "?" and is skipped by its sequence length.
  if (!IsValidUtf8(text)) return {};
  thread_local Converter conv("GBK", "UTF-8");
  return conv.Run(text, "?", [](std::string_view rest) {
    return Utf8SequenceLength(static_cast<unsigned char>(rest.front()));
  });
}

std::string CharsetToGbk(std::string_view text, const std::string& charset) {
  // Only these two exact spellings take the validating path; any other spelling is handed to iconv
  // as named.
  if (charset == "UTF-8" || charset == "utf8") return Utf8ToGbk(text);
  try {
    Converter conv("GBK", charset.c_str());
    bool bad = false;
    // Any failure marks the whole conversion bad, and the partial output is discarded.
    std::string out = conv.Run(text, "?", [&](std::string_view) {
      bad = true;
      return size_t{1};
    });
    return bad ? std::string() : out;
  } catch (const std::exception&) {
    return {};
  }
}

std::string GbkToUtf8(std::string_view text) {
  thread_local Converter conv("UTF-8", "GBK");
  return conv.Run(text, "\xEF\xBF\xBD", [](std::string_view rest) {
    auto c = static_cast<unsigned char>(rest.front());
    // A byte in 0x81..0xFE is taken as a lead with its trail byte, so a bad pair costs a single
    // U+FFFD; any other byte, or a lead byte at the very end, skips one byte.
    return (c >= 0x81 && c <= 0xFE && rest.size() >= 2) ? size_t{2} : size_t{1};
  });
}

bool CharToGbk(char32_t c, std::string& gbk) {
  if (c < 0x80) {
    gbk.assign(1, static_cast<char>(c));
    return true;
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  std::string utf8;
  // Encodes the code point as UTF-8 by hand, e.g. U+4E2D becomes E4 B8 AD.
  if (c < 0x800) {
    utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    utf8 = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  thread_local Converter conv("GBK", "UTF-8");
  bool missing = false;
  // An empty replacement plus skipping all remaining input leaves `missing` as the only sign of
  // failure.
  std::string out = conv.Run(utf8, "", [&](std::string_view rest) {
    missing = true;
    return rest.size();
  });
  if (missing || out.empty()) return false;
  gbk = std::move(out);
  return true;
}

std::string Big5CharToGbk(char lead, char trail) {
  thread_local Converter conv("GBK", "BIG5");
  const char in[2] = {lead, trail};
  // On failure "?" is appended and the rest skipped; an empty result also falls back to "?".
  std::string out = conv.Run(std::string_view(in, 2), "?", [](std::string_view rest) { return rest.size(); });
  return out.empty() ? std::string("?") : out;
}

}  // namespace platform
