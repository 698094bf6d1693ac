/*
 * Decodes the chunked coding as a state machine. Size reads hex digits up to an LF, FinishSize
 * turns the value into a Data run or the end, and Data hands input slices to the sink. Because all
 * state lives in the decoder, a chunk may be split across any number of Feed calls. Reset readies
 * it for the next body.
 */
#include "http/chunked.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void TChunkedDecoder::Reset() {
  state_ = State::Size;
  size_ = 0;
  digits_ = 0;
  saw_digit_ = false;
  line_bytes_ = 0;
  gap_bytes_ = 0;
  remaining_ = 0;
  decoded_ = 0;
  failure_ = Failure::None;
}

const char* TChunkedDecoder::ErrorText() const {
  switch (failure_) {
    case Failure::BadFraming:
      return "分块长度错误";
    case Failure::TooLarge:
      return "接收封包过大";
    case Failure::None:
      break;
  }
  return "";
}

TChunkedDecoder::Step TChunkedDecoder::Fail(size_t used, Failure why) {
  state_ = State::Failed;
  failure_ = why;
  return {used, Result::Error};
}

// True when Feed must stop here, at the end or an error. False after a Data run is set up and the
// line counters are cleared for the next size line.
bool TChunkedDecoder::FinishSize(size_t used, Step& step) {
  if (size_ == 0) {
    state_ = State::Done;
    step = {used, Result::Done};
    return true;
  }
  // A chunk larger than the limit by itself is bad framing. One that fits but would push the body
  // past the limit is TooLarge.
  if (size_ > limit_) {
    step = Fail(used, Failure::BadFraming);
    return true;
  }
  if (decoded_ + size_ > limit_) {
    step = Fail(used, Failure::TooLarge);
    return true;
  }
  remaining_ = size_;
  size_ = 0;
  digits_ = 0;
  saw_digit_ = false;
  line_bytes_ = 0;
  gap_bytes_ = 0;
  state_ = State::Data;
  return false;
}

TChunkedDecoder::Step TChunkedDecoder::Feed(const char* data, size_t size, std::string& body) {
  return Feed(data, size, [&body](const char* p, size_t n) { body.append(p, n); });
}

TChunkedDecoder::Step TChunkedDecoder::Feed(const char* data, size_t size, const Out& out) {
  size_t pos = 0;
  Step step{0, Result::NeedMore};
  while (pos < size) {
    switch (state_) {
      case State::Done:
        return {pos, Result::Done};
      case State::Failed:
        return {pos, Result::Error};
      case State::Data: {
        const size_t take = remaining_ < size - pos ? static_cast<size_t>(remaining_) : size - pos;
        remaining_ -= take;
        decoded_ += take;
        out(data + pos, take);
        pos += take;
        // The CR LF after the data is then read in Size as gap bytes.
        if (remaining_ == 0) state_ = State::Size;
        break;
      }
      case State::Extension:
        if (++line_bytes_ > kMaxSizeLineBytes) return Fail(pos, Failure::BadFraming);
        if (data[pos++] == '\n' && FinishSize(pos, step)) return step;
        break;
      case State::Size: {
        const char c = data[pos];
        const int v = HexValue(c);
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        // Accepted: hex digits, blanks, and ";" once a digit is seen. "1A\r\n" reads 1, then 26,
        // and at the LF FinishSize starts a 26-byte run; "0\r\n" ends the body.
        if (v < 0 && !blank && !(c == ';' && saw_digit_)) return Fail(pos, Failure::BadFraming);
        // Bytes before the first digit are the gap; from it on, the size line.
        if (v >= 0 || saw_digit_) {
          if (++line_bytes_ > kMaxSizeLineBytes) return Fail(pos, Failure::BadFraming);
        } else if (++gap_bytes_ > kMaxGapBytes) {
          return Fail(pos, Failure::BadFraming);
        }
        ++pos;
        if (v >= 0) {
          if (digits_ > 0 || v != 0) {
            // The failing digit is reported as not used.
            if (++digits_ > kMaxSizeDigits) return Fail(pos - 1, Failure::BadFraming);
            size_ = size_ * 16 + static_cast<uint64_t>(v);
          }
          saw_digit_ = true;
        } else if (c == ';') {
          state_ = State::Extension;
        } else if (c == '\n' && saw_digit_ && FinishSize(pos, step)) {
          return step;
        }
        break;
      }
    }
  }
  // An empty input after the end or a failure still reports Done or Error.
  if (state_ == State::Done) return {pos, Result::Done};
  return {pos, state_ == State::Failed ? Result::Error : Result::NeedMore};
}
