#pragma once
// The chunked transfer coding, decoded incrementally: bytes go in as they arrive,
// in pieces of any size, and the chunk data comes out appended to a body.
#include <cstddef>
#include <cstdint>
#include <string>

class TChunkedDecoder {
 public:
  enum class Result { NeedMore, Done, Error };
  struct Step {
    size_t used;  // bytes of the input taken (the rest follows the body)
    Result result;
  };

  // `limit` bounds the decoded body; a larger chunk or body is an error.
  explicit TChunkedDecoder(size_t limit) : limit_(limit) {}

  // Takes bytes from `data`, appending chunk data to `body`, until the input is
  // used up (NeedMore), the terminating chunk has been read (Done) or the framing
  // is broken (Error, with ErrorText saying how). After Done or Error it takes
  // nothing more.
  Step Feed(const char* data, size_t size, std::string& body);
  void Reset();
  // The system's message for the error: "分块长度错误" or "接收封包过大".
  const char* ErrorText() const { return error_; }
  uint64_t Remaining() const { return remaining_; }

  // Significant hex digits a size may have (leading zeros do not count).
  static constexpr int kMaxSizeDigits = 16;

 private:
  enum class State {
    Size,       // reading a chunk-size line: hex digits, blanks and CR passed over;
                // a bare line end with no digit yet (the one after chunk data) is skipped
    Extension,  // after ";" on a size line: everything up to its LF is ignored
    Data,       // copying remaining_ bytes of chunk data
    Done,       // the zero-size chunk was read; trailers are not read
    Failed,     // broken framing; error_ says how
  };
  Step Fail(size_t used, const char* text);
  // Ends a size line: the size read becomes the chunk to copy, or the end.
  bool FinishSize(size_t used, std::string& body, Step& step);

  size_t limit_;
  State state_ = State::Size;
  uint64_t size_ = 0;      // the size line's value so far
  int digits_ = 0;         // its significant digits
  bool saw_digit_ = false; // a digit (a zero too) has been read on this line
  uint64_t remaining_ = 0;
  const char* error_ = "";
};
