#include "http/transaction.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/exception.h"
#include "common/helpers.h"
#include "html/htmlpub.h"
#include "http/decode.h"

namespace {

// The status text as a number, rounded; 0 when it is not a number.
int StatusNumber(const std::string& text) {
  if (text.empty() || text.size() > 16) return 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != 0 || !std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return 0;
  return static_cast<int>(std::nearbyint(v));
}

}  // namespace

void TMyHttp::Reset() {
  Cookies.Clear();
  Response.Reset();
  RequestHead.Clear();
  Url.Clear();
}

void TMyHttp::CheckTimeout() {
  if (PageTimeout != 0 && std::floor((Now() - StartTime) * 86400.0) >= PageTimeout) throw Exception("页面超时");
}

void TMyHttp::Request(const std::string& method, const std::string& address, std::string& final_address,
                      std::string& body, const std::string* post_data) {
  std::string current = address;
  std::string current_method = method;
  final_address = address;
  for (int hop = 0;; ++hop) {
    StatusCode = -1;
    Url.Parse(current);
    StartTime = Now();
    RequestOnce(current_method, body, hop == 0 ? post_data : nullptr);
    if (StatusCode == 301 || StatusCode == 302 || StatusCode == 303 || StatusCode == 307) {
      std::string target = JoinUrl("", current, Response.Values("Location"));
      if (!(current_method == "GET" && target == current)) {
        if (hop + 1 > kMaxRedirects) throw Exception("重定向次数过多");
        final_address = target;
        current = target;
        current_method = "GET";
        continue;
      }
    } else if (StatusCode >= 400 && StatusCode <= 599) {
      throw Exception("HTTP错误[" + Response.StatusCode + "]");
    }
    return;
  }
}

void TMyHttp::RequestOnce(const std::string& method, std::string& body, const std::string* post_data) {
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
    Receive(body);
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
  Response.Reset();
  std::vector<char> buffer(kReceiveBufferSize, 0);
  int interim = 0;
  bool complete = false;
  bool started = false;
  for (;;) {
    int count = kReceiveBufferSize;
    if (!ReceiveBuffer(buffer.data(), count)) break;
    int offset = 0;
    CheckTimeout();
    if (!Response.HeadComplete && Response.Feed(buffer.data() + offset, count)) {
      offset += Response.BodyOffset;
      count -= Response.BodyOffset;
    }
    if (Response.HeadTooLarge) break;
    if (!Response.HeadComplete) continue;
    // Interim "100" responses are skipped; the real one follows.
    while (count != 0 && Response.StatusCode == "100") {
      if (++interim > kMaxInterimResponses) break;
      Response.Reset();
      if (!Response.Feed(buffer.data() + offset, count)) break;
      offset += Response.BodyOffset;
      count -= Response.BodyOffset;
      if (Response.HeadTooLarge) break;
    }
    if (interim > kMaxInterimResponses || Response.HeadTooLarge) break;
    if (!Response.HeadComplete || Response.StatusCode == "100") continue;
    if (!started) {
      started = true;
      StartBody(body);
      if (framing_ == Framing::None || (framing_ == Framing::Length && Response.ContentLength == 0)) {
        complete = true;
        break;
      }
    }
    if (WriteBody(buffer.data() + offset, count, body)) {
      complete = true;
      break;
    }
  }
  if (!Response.HeadComplete || Response.StatusCode == "100") {
    ErrorCode = kErrSend;
    throw Exception("接收HTTP头失败");
  }
  // A chunked body ends with its terminating chunk, a body read to the close
  // with an orderly close (a reset cuts it short), a known length exactly.
  const bool cut = (framing_ == Framing::Chunked && !complete) ||
                   (framing_ == Framing::ToClose && ErrorCode == kErrRecv) ||
                   (framing_ == Framing::Length && body.size() != static_cast<uint64_t>(Response.ContentLength));
  if (cut) {
    ErrorCode = kErrSend;
    throw Exception("接收封包不完整");
  }
  Decode(body);
}

void TMyHttp::StartBody(std::string& body) {
  if (Response.CarriesNoBody()) {
    framing_ = Framing::None;
  } else if (Response.Chunked) {
    framing_ = Framing::Chunked;
    chunks_ = TChunkedDecoder(BodyLimit);
  } else if (Response.ContentLengthGiven) {
    framing_ = Framing::Length;
    if (static_cast<uint64_t>(Response.ContentLength) > BodyLimit) {
      ErrorCode = kErrSend;
      throw Exception("接收封包过大");
    }
    // A known length is taken in one allocation.
    body.reserve(static_cast<size_t>(Response.ContentLength));
    AdviseHugePages(body);
  } else {
    // Neither a length nor chunking: the body runs to the close, whatever the
    // Connection field says (the connection is never used again).
    framing_ = Framing::ToClose;
  }
}

bool TMyHttp::WriteBody(const char* bytes, int count, std::string& body) {
  if (count <= 0) return false;
  if (framing_ == Framing::Chunked) {
    const TChunkedDecoder::Step step = chunks_.Feed(bytes, static_cast<size_t>(count), body);
    if (step.result == TChunkedDecoder::Result::Error) {
      ErrorCode = kErrSend;
      throw Exception(chunks_.ErrorText());
    }
    return step.result == TChunkedDecoder::Result::Done;
  }
  if (body.size() + static_cast<size_t>(count) > BodyLimit) {
    ErrorCode = kErrSend;
    throw Exception("接收封包过大");
  }
  body.append(bytes, static_cast<size_t>(count));
  return framing_ == Framing::Length && body.size() >= static_cast<uint64_t>(Response.ContentLength);
}

void TMyHttp::Decode(std::string& body) {
  // Coding names compare without regard to letter case.
  const std::string encoding = LowerAscii(Response.Values("Content-Encoding"));
  try {
    if (encoding == "gzip" || encoding == "x-gzip") {
      body = GunzipMember(body, BodyLimit);
    } else if (encoding == "deflate") {
      InflateStream(body, BodyLimit);
    }
  } catch (const Exception&) {
    ErrorCode = kErrSend;  // a corrupt body is retried like a cut one
    throw;
  }
}

bool IsRetriedFailure(int status_code) { return status_code >= -10 && status_code <= -1; }

bool THttpGet::Get(const std::string& address, THtmlParse& page, const std::string& charset,
                   std::string& final_address) {
  if (RetryCount <= 0) return false;
  Active = true;
  struct Inactive {
    bool& active;
    ~Inactive() { active = false; }
  } inactive{Active};
  auto prepare = [&] {
    page.PrepareText(charset.empty() || SameTextAscii(charset, "auto") ? Response.ContentType : charset);
  };
  for (int attempt = 1;; ++attempt) {
    CheckAbort();  // no further attempt once a stop was asked for
    page.Buffer.clear();
    try {
      TMyHttp::Get(address, page.Buffer, final_address);
      prepare();
      return true;
    } catch (const EAbort&) {
      throw;  // a stop is not a failure of the site: neither retried nor wrapped
    } catch (const std::exception& e) {
      prepare();
      if (attempt >= RetryCount || !IsRetriedFailure(StatusCode))
        throw Exception("请求[" + address + "], 异常[" + e.what() + "]");
    }
  }
}
