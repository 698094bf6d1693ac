#pragma once
// The response-head parser, fed the received bytes buffer by buffer. A line that
// a buffer cuts off is carried over and completed by the next buffer, so the
// result is the same however the head is split. It also holds the per-response
// state of the chunked-body decoder.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"

// The most bytes a response head may take, status line and blank line included.
inline constexpr size_t kMaxHeadBytes = 256 * 1024;

class TStringParse {
 public:
  virtual ~TStringParse() = default;
  int Pos = 0;
  int Len = 0;
  const char* Data = nullptr;

  virtual void Reset();
  virtual void SetData(const char* data, int length);
};

class THttpParseHead : public TStringParse {
 public:
  THttpParseHead() = default;

  bool LineComplete = true;  // false while a cut-off line waits for the next buffer
  int BodyOffset = 0;        // where the body starts in the buffer last fed
  std::vector<std::string> Headers;  // "name=value", arrival order, duplicates kept
  int64_t ContentLength = 0;        // 0 when absent or not a number
  bool ContentLengthGiven = false;  // a valid Content-Length was sent (0 included)
  std::string ContentType;
  bool HeadTooLarge = false;  // the head passed kMaxHeadBytes; it never completes

  void Reset() override;
  // Value of the first header of that name (letter case ignored); empty if none.
  std::string Values(std::string_view name) const;
  bool HasValue(std::string_view name) const;

 protected:
  // Takes the next complete line of the buffer (with its LF), joined to what an
  // earlier buffer left; false when the buffer ends inside a line.
  bool NextLine(std::string& line);
  // Reads header lines up to the blank line; true when it has been reached.
  bool ParseHeaderLines();

 private:
  std::string pending_;
  size_t head_bytes_ = 0;
};

enum class TConnectionKind : uint8_t { KeepAlive = 0, Close = 1 };

class TParseResponseHead : public THttpParseHead {
 public:
  std::string Version;
  std::string StatusCode;
  std::string Reason;
  TConnectionKind Connection = TConnectionKind::KeepAlive;
  bool Chunked = false;
  bool HeadComplete = false;
  bool StatusLineDone = false;
  TDateTime LastModified = 0;

  void Reset() override;
  // True once the status line has been recognised (now or in an earlier call).
  bool Feed(const char* data, int length);
  // 1xx, 204 and 304 answers end at their head, whatever their fields say.
  bool CarriesNoBody() const;
};
