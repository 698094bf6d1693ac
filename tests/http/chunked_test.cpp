// The chunked decoder on its own: the same body, result and bytes used however
// the input is cut.
#include "http/chunked.h"

#include <gtest/gtest.h>

namespace {

struct Decoded {
  TChunkedDecoder::Result result;
  std::string body;
  size_t used;  // bytes taken in all
  std::string error;
};

Decoded Decode(const std::string& input, size_t piece, size_t limit) {
  TChunkedDecoder d(limit);
  Decoded out{TChunkedDecoder::Result::NeedMore, "", 0, ""};
  for (size_t at = 0; at < input.size() && out.result == TChunkedDecoder::Result::NeedMore; at += piece) {
    const size_t n = std::min(piece, input.size() - at);
    auto step = d.Feed(input.data() + at, n, out.body);
    out.used += step.used;
    out.result = step.result;
  }
  out.error = d.ErrorText();
  return out;
}

}  // namespace

TEST(TChunkedDecoder, SameResultWhateverTheCuts) {
  using R = TChunkedDecoder::Result;
  const std::string big(300, 'z');
  const std::string ext(TChunkedDecoder::kMaxSizeLineBytes - 4, 'e');  // "5;", the extension and CR LF: the limit
  struct Case {
    std::string input;
    R result;
    std::string body;
    size_t used;  // where the decoder stopped taking bytes
    std::string error;
  } cases[] = {
      {"5\r\nhello\r\n0\r\n\r\nNEXT", R::Done, "hello", 13, ""},  // the rest belongs to no body
      {"1;name=v\r\na\r\n1 \r\nb\r\n0\r\n", R::Done, "ab", 23, ""},
      {"12C\r\n" + big + "\r\n0\n", R::Done, big, 309, ""},
      {"00000000000000000000001\r\nx\r\n0\r\n", R::Done, "x", 31, ""},  // leading zeros do not count
      {"5\r\nhel", R::NeedMore, "hel", 6, ""},
      {"10000000000000000\r\n", R::Error, "", 16, "分块长度错误"},  // seventeen digits
      {"g\r\n", R::Error, "", 0, "分块长度错误"},
      {";x\r\n", R::Error, "", 0, "分块长度错误"},
      {"3E9\r\n", R::Error, "", 5, "分块长度错误"},  // one chunk beyond the limit of 1000
      {"1F4\r\n" + std::string(500, 'a') + "\r\n1F5\r\n", R::Error, std::string(500, 'a'), 512, "接收封包过大"},
      // A size line may take 4096 bytes with its extension and line end, and the
      // line ends and blanks before it 1024: one byte more is broken framing.
      {"5;" + ext + "\r\nhello\r\n0\r\n", R::Done, "hello", 4106, ""},
      {"5;" + ext + "x\r\nhello\r\n0\r\n", R::Error, "", 4096, "分块长度错误"},
      {std::string(4093, '0') + "1\r\nz\r\n0\r\n", R::Done, "z", 4102, ""},
      {std::string(4094, '0') + "1\r\nz\r\n0\r\n", R::Error, "", 4096, "分块长度错误"},
      {std::string(1024, '\n') + "0\r\n", R::Done, "", 1027, ""},
      {"1\r\nz" + std::string(1024, '\n') + "0\r\n", R::Done, "z", 1031, ""},
      {"1\r\nz" + std::string(1025, '\n') + "0\r\n", R::Error, "z", 1028, "分块长度错误"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {c.input.size(), size_t{1}, size_t{3}, size_t{7}}) {
      Decoded d = Decode(c.input, piece, 1000);
      EXPECT_EQ(d.result, c.result) << c.input << " in pieces of " << piece;
      EXPECT_EQ(d.body, c.body) << c.input << " in pieces of " << piece;
      EXPECT_EQ(d.used, c.used) << c.input << " in pieces of " << piece;
      EXPECT_EQ(d.error, c.error) << c.input;
    }
  }
}
