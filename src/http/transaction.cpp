#include "http/transaction.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/exception.h"
#include "common/helpers.h"
#include "html/htmlpub.h"

namespace {

// The status text as a number, rounded; 0 when it is not a number.
int StatusNumber(const std::string& text) {
  if (text.empty() || text.size() > 16) return 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != 0 || !std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return 0;
  return static_cast<int>(std::nearbyint(v));
}

bool IsHttpError(int status) { return status >= 400 && status <= 599; }

}  // namespace

void TMyHttp::Reset() {
  Cookies.Clear();
  Response.Reset();
  RequestHead.Clear();
  Url.Clear();
}

void TMyHttp::Fail(int code, const char* message) {
  ErrorCode = code;
  throw Exception(message);
}

void TMyHttp::CheckTimeout() {
  if (PageTimeout != 0 && std::floor((Now() - StartTime) * 86400.0) >= PageTimeout) throw Exception("页面超时");
  if (TransferGrace > 0) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double earned = MinTransferRate > 0 ? static_cast<double>(received_) / MinTransferRate : 0;
    if (elapsed > TransferGrace + earned) Fail(kErrTooSlow, "接收速度过慢");
  }
}

void TMyHttp::Request(const std::string& method, const std::string& address, std::string& final_address,
                      std::string& body, const std::string* post_data) {
  TStringBody sink(body, BodyLimit);
  Request(method, address, final_address, sink, post_data);
}

void TMyHttp::Request(const std::string& method, const std::string& address, std::string& final_address,
                      TBodySink& sink, const std::string* post_data) {
  std::string current = address;
  std::string current_method = method;
  final_address = address;
  // The whole-transfer bound covers the request, every redirect included.
  StartTime = Now();
  started_ = std::chrono::steady_clock::now();
  received_ = 0;
  for (int hop = 0;; ++hop) {
    StatusCode = -1;
    Url.Parse(current);
    method_ = current_method;
    address_ = current;
    RequestOnce(current_method, sink, hop == 0 ? post_data : nullptr);
    if (std::optional<std::string> target = RedirectTarget()) {
      if (hop + 1 > kMaxRedirects) throw Exception("重定向次数过多");
      final_address = *target;
      current = *target;
      current_method = "GET";
      continue;
    }
    if (IsHttpError(StatusCode)) throw Exception("HTTP错误[" + Response.StatusCode + "]");
    return;
  }
}

std::optional<std::string> TMyHttp::RedirectTarget() const {
  const int status = StatusNumber(Response.StatusCode);
  if (status != 301 && status != 302 && status != 303 && status != 307) return std::nullopt;
  std::string target = JoinUrl("", address_, Response.Values("Location"));
  // A GET redirected to its own address is not followed: its answer stands.
  if (method_ == "GET" && target == address_) return std::nullopt;
  return target;
}

void TMyHttp::RequestOnce(const std::string& method, TBodySink& sink, const std::string* post_data) {
  Connect(Url.Host, static_cast<uint16_t>(Url.Port));
  try {
    CheckTimeout();
    RequestHead.Cookie = Cookies.BuildCookieHeader(Url.HostPort);
    RequestHead.Build(method, Url);
    bool in_head = post_data && RequestHead.PostInHead != 0 && Url.FileExt == "asp";
    if (in_head) RequestHead.Stream += *post_data;
    SendStream(RequestHead.Stream);
    CheckTimeout();
    if (post_data && !in_head) {
      SendStream(*post_data);
      CheckTimeout();
    }
    Receive(sink);
  } catch (...) {
    Close();
    StatusCode = ErrorCode;
    throw;
  }
  Close();
  StatusCode = ErrorCode;
  HarvestCookies();
  StatusCode = StatusNumber(Response.StatusCode);
}

void TMyHttp::HarvestCookies() {
  for (const std::string& entry : Response.Headers) {
    size_t eq = entry.find('=');
    if (LowerAscii(entry.substr(0, eq)) == "set-cookie" && eq != std::string::npos)
      Cookies.AddSetCookie(entry.substr(eq + 1), Url.HostPort);
  }
}

void TMyHttp::Receive(std::string& body) {
  body.clear();
  TStringBody sink(body, BodyLimit);
  Receive(sink);
}

void TMyHttp::Receive(TBodySink& sink) {
  Response.Reset();
  framing_ = Framing::ToClose;
  inflater_.reset();
  wire_bytes_ = 0;
  decoded_bytes_ = 0;
  std::vector<char> buffer(kReceiveBufferSize, 0);
  int interim = 0;
  bool complete = false;
  for (;;) {
    int count = kReceiveBufferSize;
    if (!ReceiveBuffer(buffer.data(), count)) break;
    received_ += static_cast<uint64_t>(count);
    CheckTimeout();
    const char* data = buffer.data();
    size_t left = static_cast<size_t>(count);
    if (!Response.HeadComplete) {
      ReadHead(data, left, interim);
      if (!Response.HeadComplete) continue;
      StartBody(sink);
      if (framing_ == Framing::None || (framing_ == Framing::Length && Response.ContentLength == 0)) {
        complete = true;
        break;
      }
    }
    if (left != 0 && WriteBody(data, left, sink)) {
      complete = true;
      break;
    }
  }
  if (!Response.HeadComplete) Fail(kErrSend, "接收HTTP头失败");
  // A chunked body ends with its terminating chunk, a body read to the close
  // with an orderly close (a reset cuts it short), a known length exactly.
  const bool cut = (framing_ == Framing::Chunked && !complete) ||
                   (framing_ == Framing::ToClose && ErrorCode == kErrRecv) ||
                   (framing_ == Framing::Length && wire_bytes_ != static_cast<uint64_t>(Response.ContentLength));
  if (cut) Fail(kErrSend, "接收封包不完整");
  if (inflater_) {
    try {
      inflater_->Finish();
    } catch (const Exception&) {
      ErrorCode = kErrSend;  // compressed data cut short: retried like a cut body
      throw;
    }
  }
}

void TMyHttp::ReadHead(const char*& data, size_t& count, int& interim) {
  while (count != 0) {
    Response.Feed(data, static_cast<int>(count));
    if (Response.HeadTooLarge) Fail(kErrTooLarge, "接收HTTP头失败");
    if (!Response.HeadComplete) {
      // The parser keeps what it needs of a line the buffer cut.
      data += count;
      count = 0;
      return;
    }
    data += Response.BodyOffset;
    count -= static_cast<size_t>(Response.BodyOffset);
    if (!Response.Interim()) return;
    // An interim answer ("100 Continue"): dropped whole; the real one follows.
    if (++interim > kMaxInterimResponses) Fail(kErrTooLarge, "接收HTTP头失败");
    Response.Reset();
  }
}

void TMyHttp::StartBody(TBodySink& sink) {
  if (Response.CarriesNoBody()) {
    framing_ = Framing::None;
  } else if (Response.Chunked) {
    framing_ = Framing::Chunked;
    chunks_ = TChunkedDecoder(BodyLimit);
  } else if (Response.ContentLengthGiven) {
    framing_ = Framing::Length;
    if (static_cast<uint64_t>(Response.ContentLength) > BodyLimit) Fail(kErrTooLarge, "接收封包过大");
  } else {
    // Neither a length nor chunking: the body runs to the close, whatever the
    // Connection field says (the connection is never used again).
    framing_ = Framing::ToClose;
  }
  // Coding names compare without regard to letter case.
  const std::string coding = LowerAscii(Response.Values("Content-Encoding"));
  if (framing_ != Framing::None) {
    if (coding == "gzip" || coding == "x-gzip") {
      inflater_ = std::make_unique<TInflater>(TInflater::Format::Gzip);
    } else if (coding == "deflate") {
      inflater_ = std::make_unique<TInflater>(TInflater::Format::RawDeflate);
    }
  }
  int64_t expected = -1;
  if (framing_ == Framing::None) expected = 0;
  if (framing_ == Framing::Length && !inflater_) expected = Response.ContentLength;
  sink.Begin(!RedirectTarget() && !IsHttpError(StatusNumber(Response.StatusCode)), expected);
}

bool TMyHttp::WriteBody(const char* bytes, size_t count, TBodySink& sink) {
  // Body bytes as they came off the wire, to the decoder or straight on.
  auto consume = [&](const char* data, size_t size) {
    if (!inflater_) return Deliver(data, size, sink);
    try {
      inflater_->Write(data, size, [&](const char* out, size_t n) { Deliver(out, n, sink); });
    } catch (const Exception&) {
      if (ErrorCode != kErrTooLarge) ErrorCode = kErrSend;  // corrupt data: retried like a cut body
      throw;
    }
  };
  switch (framing_) {
    case Framing::Chunked: {
      const TChunkedDecoder::Step step = chunks_.Feed(bytes, count, consume);
      wire_bytes_ += step.used;
      if (step.result == TChunkedDecoder::Result::Error)
        Fail(chunks_.Why() == TChunkedDecoder::Failure::TooLarge ? kErrTooLarge : kErrBadFraming, chunks_.ErrorText());
      return step.result == TChunkedDecoder::Result::Done;
    }
    case Framing::Length: {
      // Bytes past the announced length are counted, not taken: the body is
      // then longer than announced, which is an error.
      const uint64_t left = static_cast<uint64_t>(Response.ContentLength) - wire_bytes_;
      const size_t take = count < left ? count : static_cast<size_t>(left);
      wire_bytes_ += count;
      consume(bytes, take);
      return wire_bytes_ >= static_cast<uint64_t>(Response.ContentLength);
    }
    case Framing::ToClose:
      wire_bytes_ += count;
      if (wire_bytes_ > BodyLimit) Fail(kErrTooLarge, "接收封包过大");
      consume(bytes, count);
      return false;
    case Framing::None:
      break;
  }
  return true;
}

void TMyHttp::Deliver(const char* data, size_t size, TBodySink& sink) {
  decoded_bytes_ += size;
  if (decoded_bytes_ > BodyLimit) Fail(kErrTooLarge, inflater_ ? "解压出错" : "接收封包过大");
  sink.Write(data, size);
}

bool IsRetriedFailure(int status_code) { return status_code >= -10 && status_code <= -1; }

bool THttpGet::Fetch(const std::string& address, TBodySink& sink, std::string& final_address) {
  if (RetryCount <= 0) return false;
  Active = true;
  struct Inactive {
    bool& active;
    ~Inactive() { active = false; }
  } inactive{Active};
  for (int attempt = 1;; ++attempt) {
    CheckAbort();  // no further attempt once a stop was asked for
    try {
      Request("GET", address, final_address, sink);
      return true;
    } catch (const EAbort&) {
      throw;  // a stop is not a failure of the site: neither retried nor wrapped
    } catch (const std::exception& e) {
      if (attempt >= RetryCount || !IsRetriedFailure(StatusCode) || !sink.Restart())
        throw Exception("请求[" + address + "], 异常[" + e.what() + "]");
    }
  }
}

bool THttpGet::Get(const std::string& address, THtmlParse& page, const std::string& charset,
                   std::string& final_address) {
  if (RetryCount <= 0) return false;
  auto prepare = [&] {
    page.PrepareText(charset.empty() || SameTextAscii(charset, "auto") ? Response.ContentType : charset);
  };
  page.Buffer.clear();
  TStringBody sink(page.Buffer, BodyLimit);
  try {
    Fetch(address, sink, final_address);
  } catch (...) {
    // A failed page is no page: what arrived is let go, not converted.
    std::string().swap(page.Buffer);
    prepare();
    throw;
  }
  prepare();
  return true;
}
