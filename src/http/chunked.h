#pragma once
// The chunked transfer coding, decoded incrementally: bytes go in as they arrive,
// in pieces of any size, and the chunk data comes out as slices of the input.
// Every byte of framing counts against a named limit, so a peer that never ends
// a size line or sends line ends forever fails the body instead of holding it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TChunkedDecoder {
 public:
  enum class Result { NeedMore, Done, Error };
  struct Step {
    size_t used;  // bytes of the input taken (the rest follows the body)
    Result result;
  };
  // Receives chunk data, slice by slice, as it is found in the input.
  using Out = std::function<void(const char* data, size_t size)>;

  // The most bytes of one chunk-size line from its first digit to its LF:
  // leading zeros, blanks and the chunk extension included.
  static constexpr size_t kMaxSizeLineBytes = 4096;
  // The most bytes of line ends and blanks before a size line (the CR LF after a
  // chunk's data, and whatever empty lines a sloppy server adds).
  static constexpr size_t kMaxGapBytes = 1024;
  // Significant hex digits a size may have (leading zeros do not count).
  static constexpr int kMaxSizeDigits = 16;

  // `limit` bounds the decoded body; a larger chunk or body is an error.
  explicit TChunkedDecoder(size_t limit) : limit_(limit) {}

  // Takes bytes from `data`, handing chunk data to `out`, until the input is used
  // up (NeedMore), the terminating chunk has been read (Done) or the framing is
  // broken (Error, with Failure and ErrorText saying how). After Done or Error
  // it takes nothing more. Trailers are never read: the body is complete at the
  // zero-size chunk.
  Step Feed(const char* data, size_t size, const Out& out);
  // The same, appending the chunk data to `body`.
  Step Feed(const char* data, size_t size, std::string& body);
  void Reset();

  enum class Failure {
    None,
    BadFraming,  // a size line that is not one, or framing past its limit
    TooLarge,    // a chunk or the body past the decoder's limit
  };
  Failure Why() const { return failure_; }
  // The system's message for the error: "分块长度错误" or "接收封包过大".
  const char* ErrorText() const;
  // Chunk data handed out so far.
  uint64_t Decoded() const { return decoded_; }

 private:
  enum class State {
    Size,       // reading a chunk-size line: hex digits, blanks and CR passed over;
                // a bare line end with no digit yet (the one after chunk data) is skipped
    Extension,  // after ";" on a size line: everything up to its LF is ignored
    Data,       // copying remaining_ bytes of chunk data
    Done,       // the zero-size chunk was read; trailers are not read
    Failed,     // broken framing; failure_ says how
  };
  Step Fail(size_t used, Failure why);
  // Ends a size line: the size read becomes the chunk to copy, or the end.
  bool FinishSize(size_t used, Step& step);

  size_t limit_;
  State state_ = State::Size;
  uint64_t size_ = 0;       // the size line's value so far
  int digits_ = 0;          // its significant digits
  bool saw_digit_ = false;  // a digit (a zero too) has been read on this line
  size_t line_bytes_ = 0;   // bytes of this size line since its first digit
  size_t gap_bytes_ = 0;    // line ends and blanks before it
  uint64_t remaining_ = 0;
  uint64_t decoded_ = 0;
  Failure failure_ = Failure::None;
};
