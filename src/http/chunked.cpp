#include "http/chunked.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char kBadSize[] = "分块长度错误";
const char kTooLarge[] = "接收封包过大";

}  // namespace

void TChunkedDecoder::Reset() {
  state_ = State::Size;
  size_ = 0;
  digits_ = 0;
  saw_digit_ = false;
  remaining_ = 0;
  error_ = "";
}

TChunkedDecoder::Step TChunkedDecoder::Fail(size_t used, const char* text) {
  state_ = State::Failed;
  error_ = text;
  return {used, Result::Error};
}

bool TChunkedDecoder::FinishSize(size_t used, std::string& body, Step& step) {
  if (size_ == 0) {
    state_ = State::Done;
    step = {used, Result::Done};
    return true;
  }
  if (size_ > limit_ || body.size() + size_ > limit_) {
    step = Fail(used, size_ > limit_ ? kBadSize : kTooLarge);
    return true;
  }
  remaining_ = size_;
  size_ = 0;
  digits_ = 0;
  saw_digit_ = false;
  state_ = State::Data;
  return false;
}

TChunkedDecoder::Step TChunkedDecoder::Feed(const char* data, size_t size, std::string& body) {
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
        body.append(data + pos, take);
        remaining_ -= take;
        pos += take;
        if (remaining_ == 0) state_ = State::Size;
        break;
      }
      case State::Extension:
        if (data[pos++] == '\n' && FinishSize(pos, body, step)) return step;
        break;
      case State::Size: {
        const char c = data[pos];
        const int v = HexValue(c);
        if (v >= 0) {
          if (digits_ > 0 || v != 0) {
            if (++digits_ > kMaxSizeDigits) return Fail(pos, kBadSize);
            size_ = size_ * 16 + static_cast<uint64_t>(v);
          }
          saw_digit_ = true;
          ++pos;
        } else if (c == ' ' || c == '\t' || c == '\r') {
          ++pos;
        } else if (c == '\n') {
          ++pos;
          if (saw_digit_ && FinishSize(pos, body, step)) return step;
        } else if (c == ';' && saw_digit_) {
          state_ = State::Extension;
          ++pos;
        } else {
          return Fail(pos, kBadSize);
        }
        break;
      }
    }
  }
  if (state_ == State::Done) return {pos, Result::Done};
  return {pos, state_ == State::Failed ? Result::Error : Result::NeedMore};
}
