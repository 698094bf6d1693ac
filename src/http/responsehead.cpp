#include "http/responsehead.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/exception.h"
#include "common/helpers.h"
#include "http/httpdate.h"

namespace {

// A cursor over one line: SkipBlanks and ReadToken as the head grammar uses them.
struct LineScanner {
  std::string_view line;
  size_t pos = 0;

  void SkipBlanks() {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == ':')) ++pos;
  }
  // Bytes up to CR, LF or `delimiter` (consumed, not returned); the end of the
  // line also ends the token. Delimiter 0 reads to the end of the line.
  std::string ReadToken(char delimiter) {
    SkipBlanks();
    size_t start = pos;
    while (pos < line.size()) {
      char c = line[pos];
      if (c == '\r' || c == '\n' || (delimiter != 0 && c == delimiter)) break;
      ++pos;
    }
    std::string token(line.substr(start, pos - start));
    if (pos < line.size()) ++pos;
    return token;
  }
};

std::string_view TrimBlanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// A Content-Length value: decimal digits (a "+" allowed), or nothing usable. A
// number too long for 64 bits reads as the largest, which no body may reach.
bool ParseLength(std::string_view v, int64_t& out) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return false;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    if (n > (INT64_MAX - 9) / 10) {
      n = INT64_MAX;
    } else {
      n = n * 10 + (c - '0');
    }
  }
  out = n;
  return true;
}

// The last coding of a Transfer-Encoding list is the framing; letter case does
// not matter.
bool LastCodingIsChunked(std::string_view v) {
  size_t comma = v.rfind(',');
  if (comma != std::string_view::npos) v.remove_prefix(comma + 1);
  return SameTextAscii(std::string(TrimBlanks(v)), "chunked");
}

bool NameEquals(const std::string& entry, std::string_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char a = entry[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

void TStringParse::Reset() {
  Pos = 0;
  Len = 0;
  Data = nullptr;
}

void TStringParse::SetData(const char* data, int length) {
  Data = data;
  Len = length < 0 ? 0 : length;
  Pos = 0;
}

void THttpParseHead::Reset() {
  TStringParse::Reset();
  Headers.clear();
  BodyOffset = 0;
  ContentLength = 0;
  ContentLengthGiven = false;
  ContentType.clear();
  LineComplete = true;
  HeadTooLarge = false;
  pending_.clear();
  head_bytes_ = 0;
}

std::string THttpParseHead::Values(std::string_view name) const {
  for (const std::string& e : Headers)
    if (NameEquals(e, name)) return e.substr(name.size() + 1);
  return {};
}

bool THttpParseHead::HasValue(std::string_view name) const {
  for (const std::string& e : Headers)
    if (NameEquals(e, name)) return true;
  return false;
}

bool THttpParseHead::NextLine(std::string& line) {
  if (HeadTooLarge || Pos >= Len) return false;
  const char* start = Data + Pos;
  size_t avail = static_cast<size_t>(Len - Pos);
  const void* lf = std::memchr(start, '\n', avail);
  size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : avail;
  head_bytes_ += take;
  if (head_bytes_ > kMaxHeadBytes) {
    HeadTooLarge = true;
    pending_.clear();
    Pos = Len;
    return false;
  }
  Pos += static_cast<int>(take);
  if (!lf) {
    pending_.append(start, take);
    LineComplete = false;
    return false;
  }
  line = std::move(pending_);
  pending_.clear();
  line.append(start, take);
  LineComplete = true;
  return true;
}

bool THttpParseHead::ParseHeaderLines() {
  std::string line;
  while (NextLine(line)) {
    // A line that starts with CR (or is a bare LF) is the blank line.
    if (line[0] == '\r' || line[0] == '\n') {
      ContentType = Values("Content-Type");
      ContentLength = 0;
      ContentLengthGiven = ParseLength(Values("Content-Length"), ContentLength);
      BodyOffset = Pos;
      return true;
    }
    LineScanner s{line};
    std::string name = s.ReadToken(':');
    // A line without a name is passed over (only that line, so that the result
    // does not depend on where the buffers were cut).
    if (name.empty()) continue;
    const std::string value = s.ReadToken(0);
    Headers.push_back(name + "=");
    Headers.back() += TrimBlanks(value);
  }
  return false;
}

void TParseResponseHead::Reset() {
  THttpParseHead::Reset();
  HeadComplete = false;
  StatusLineDone = false;
}

bool TParseResponseHead::CarriesNoBody() const {
  return (StatusCode.size() == 3 && StatusCode[0] == '1') || StatusCode == "204" || StatusCode == "304";
}

bool TParseResponseHead::Feed(const char* data, int length) {
  SetData(data, length);
  // Lines before the status line that are not one are passed over, each on its
  // own, so that the result does not depend on where the buffers were cut.
  std::string line;
  while (!StatusLineDone) {
    if (!NextLine(line)) return false;
    LineScanner s{line};
    std::string version = s.ReadToken(' ');
    if (version.find("HTTP") == std::string::npos) continue;
    Version = version;
    StatusCode = s.ReadToken(' ');
    Reason = s.ReadToken(0);
    StatusLineDone = true;
  }
  if (!HeadComplete && ParseHeaderLines()) {
    Connection = LowerAscii(Values("Connection")) == "close" ? TConnectionKind::Close : TConnectionKind::KeepAlive;
    Chunked = LastCodingIsChunked(Values("Transfer-Encoding"));
    // Nothing reads the date: one that cannot be a date is left out rather than
    // failing the page.
    LastModified = 0;
    if (HasValue("Last-Modified")) {
      try {
        LastModified = HttpDateToLocal(Values("Last-Modified"));
      } catch (const EConvertError&) {
      }
    }
    HeadComplete = true;
  }
  return true;
}
